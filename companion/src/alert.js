// What a button asks a station to do, checked the way Palisar checks it, so
// that a mistake on a button is said in Companion's log when it is pressed
// instead of being dropped silently by every station.

const { utf8Length } = require('./osc')
const { patternProblem } = require('./pattern')

const COLOURS = [
	{ letter: 'R', word: 'red' },
	{ letter: 'G', word: 'green' },
	{ letter: 'B', word: 'blue' },
	{ letter: 'Y', word: 'yellow' },
	{ letter: 'O', word: 'orange' },
	{ letter: 'P', word: 'magenta' },
	{ letter: 'E', word: 'grey' },
	{ letter: 'W', word: 'white' },
	{ letter: 'K', word: 'black' },
]
const MOST_ID = 127
const MOST_TEXT_BYTES = 492
const MOST_BLINKS = 20
const FEWEST_SECONDS = 0.1
const MOST_SECONDS = 3600
const MOST_DISPLAY = 99

/** The colour as Palisar takes it: a letter, a word ("gray" too) or #RRGGBB. */
function readColour(value) {
	const text = String(value ?? '').trim()
	if (/^#[0-9A-Fa-f]{6}$/.test(text)) return text.toUpperCase()
	const lower = text.toLowerCase()
	for (const colour of COLOURS)
		if (lower === colour.word || lower === colour.letter.toLowerCase()) return colour.letter
	if (lower === 'gray') return 'E'
	throw new Error(`colour "${text.slice(0, 20)}" is not a letter (R G B Y O P E W K), a colour word or #RRGGBB`)
}

function readId(value) {
	const id = Number(value)
	if (!Number.isInteger(id) || id < 0 || id > MOST_ID) throw new Error(`ID ${String(value).slice(0, 20)} is not from 0 to ${MOST_ID}`)
	return id
}

function readText(value) {
	const text = String(value ?? '')
	if (text.includes('\0')) throw new Error('the text holds a NUL character')
	const bytes = utf8Length(text)
	if (bytes > MOST_TEXT_BYTES) throw new Error(`the text is ${bytes} bytes; at most ${MOST_TEXT_BYTES} fit in an alert`)
	return text
}

// Options left at their defaults are not sent, so that the station's own
// settings (Blink, DisplayNumber) apply.
function readOptions(options) {
	const args = []
	const blink = options.blink ?? 'default'
	if (blink !== 'default' && blink !== '') {
		const count = Number(blink)
		if (!Number.isInteger(count) || count < 0 || count > MOST_BLINKS) throw new Error(`blink ${blink} is not from 0 to ${MOST_BLINKS}`)
		args.push(['s', 'blink'], ['i', count])
	}
	const seconds = Number(options.seconds ?? 0)
	if (!Number.isFinite(seconds)) throw new Error('seconds is not a number')
	if (seconds !== 0) {
		if (seconds < FEWEST_SECONDS || seconds > MOST_SECONDS)
			throw new Error(`seconds ${seconds} is not from ${FEWEST_SECONDS} to ${MOST_SECONDS} (0: until hidden)`)
		args.push(['s', 'seconds'], ['f', seconds])
	}
	const display = String(options.display ?? 'default').trim().toLowerCase()
	if (display === 'all') args.push(['s', 'display'], ['s', 'all'])
	else if (display !== 'default' && display !== '') {
		const number = Number(display)
		if (!Number.isInteger(number) || number < 1 || number > MOST_DISPLAY)
			throw new Error(`display ${display.slice(0, 20)} is not all or a number from 1 to ${MOST_DISPLAY}`)
		args.push(['s', 'display'], ['i', number])
	}
	return args
}

/** Which stations a button is for: its own pattern, or else the connection's. */
function readStations(value, fallback) {
	const pattern = String(value ?? '').trim() || fallback
	if (!pattern) return ''
	const problem = patternProblem(pattern)
	if (problem) throw new Error(`station "${pattern.slice(0, 70)}": ${problem}`)
	return pattern
}

function address(stations, method) {
	return stations ? `/palisar/${stations}/${method}` : `/palisar/${method}`
}

/**
 * The message for a command, `show`, `toggle`, `flash` or `hide`, with the
 * button's options; throws with the reason when one is out of range.
 */
function alertMessage(command, options, fallbackStations) {
	const stations = readStations(options.station, fallbackStations)
	const id = readId(options.id)
	if (command === 'hide') return { address: address(stations, 'hide'), args: [['i', id]] }
	const args = [['i', id], ['s', readColour(options.colour)], ['s', readText(options.text)], ...readOptions(options)]
	return { address: address(stations, command), args }
}

function queryMessage(options, fallbackStations) {
	return { address: address(readStations(options.station, fallbackStations), 'query'), args: [], query: true }
}

module.exports = {
	COLOURS,
	MOST_ID,
	MOST_BLINKS,
	readColour,
	readText,
	readStations,
	alertMessage,
	queryMessage,
	address,
}
