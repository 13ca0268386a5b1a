// Station names and the OSC address patterns that pick stations, as Palisar
// reads them: `FOH`, `Stage*`, `{FOH,Stage}`, `Stage[1-3]`, `[!A]*`. The
// module puts a pattern into the address it sends to, and matches the same
// pattern against the names of the stations that answer, so that a button
// for `Stage*` lights for the stations its alerts reach.

const NAME_CHARACTER = /^[A-Za-z0-9_-]$/
const PATTERN_CHARACTERS = /^[A-Za-z0-9_*?[\]{},!-]+$/
// palisar-send takes patterns of up to 64 bytes, and Palisar ignores one
// with more than three '*'.
const LONGEST_PATTERN = 64
const MOST_STARS = 3

/** Why `pattern` cannot pick stations, or null when it can. */
function patternProblem(pattern) {
	if (typeof pattern !== 'string' || pattern.length === 0) return 'a station pattern is empty'
	if (pattern.length > LONGEST_PATTERN) return `a station pattern has at most ${LONGEST_PATTERN} characters`
	if (!PATTERN_CHARACTERS.test(pattern))
		return 'a station pattern holds only A-Z, a-z, 0-9, _ and -, and the pattern characters * ? [ ] { } , !'
	if ((pattern.match(/\*/g) || []).length > MOST_STARS)
		return `a station pattern has at most ${MOST_STARS} '*' (Palisar ignores more)`
	let brackets = 0
	let braces = 0
	for (const c of pattern) {
		if (c === '[') brackets++
		else if (c === ']') brackets--
		else if (c === '{') braces++
		else if (c === '}') braces--
		if (brackets < 0 || brackets > 1 || braces < 0 || braces > 1) return 'a station pattern has unbalanced [ ] or { }'
	}
	if (brackets !== 0 || braces !== 0) return 'a station pattern has unbalanced [ ] or { }'
	return null
}

// Whether name[at] is in the bracket expression starting after '[' at
// pattern[p]; gives the index after its ']'.
function matchBracket(pattern, p, c) {
	let negate = false
	if (pattern[p] === '!') {
		negate = true
		p++
	}
	let found = false
	while (p < pattern.length && pattern[p] !== ']') {
		if (pattern[p + 1] === '-' && p + 2 < pattern.length && pattern[p + 2] !== ']') {
			const [low, high] = [pattern[p], pattern[p + 2]].sort()
			if (c >= low && c <= high) found = true
			p += 3
		} else {
			if (pattern[p] === c) found = true
			p++
		}
	}
	return { matched: found !== negate, next: p + 1 }
}

// Backtracking match of pattern[p..] against name[n..]. Patterns are at most
// 64 characters with three '*' and names at most 64, so the work stays small.
function matchFrom(pattern, p, name, n) {
	while (p < pattern.length) {
		const c = pattern[p]
		if (c === '*') {
			for (let k = name.length; k >= n; k--) if (matchFrom(pattern, p + 1, name, k)) return true
			return false
		}
		if (c === '{') {
			const close = pattern.indexOf('}', p)
			const rest = pattern.slice(close + 1)
			for (const choice of pattern.slice(p + 1, close).split(',')) {
				if (name.startsWith(choice, n) && matchFrom(rest, 0, name, n + choice.length)) return true
			}
			return false
		}
		if (n >= name.length) return false
		if (c === '?') {
			p++
			n++
		} else if (c === '[') {
			const { matched, next } = matchBracket(pattern, p + 1, name[n])
			if (!matched) return false
			p = next
			n++
		} else {
			if (c !== name[n]) return false
			p++
			n++
		}
	}
	return n === name.length
}

/** Whether station `name` is one that `pattern` picks; an empty pattern picks every station. */
function stationMatches(pattern, name) {
	if (!pattern) return true
	// A station without a name takes only the plain addresses, which no
	// pattern is put into.
	if (name === '' || patternProblem(pattern)) return false
	return matchFrom(pattern, 0, name, 0)
}

/** Whether `pattern` names exactly one station, with no pattern characters in it. */
function isPlainName(pattern) {
	return typeof pattern === 'string' && pattern.length > 0 && [...pattern].every((c) => NAME_CHARACTER.test(c))
}

module.exports = { patternProblem, stationMatches, isPlainName, LONGEST_PATTERN }
