// What a button and the connection's settings say, read as Palisar reads
// it: station patterns, the alert's words and options, the hosts.

const test = require('node:test')
const assert = require('node:assert/strict')
const { patternProblem, stationMatches } = require('../../src/pattern')
const { alertMessage, queryMessage } = require('../../src/alert')
const { readConfig } = require('../../src/config')

test('station patterns match names as OSC address patterns do', () => {
	const cases = [
		['FOH', 'FOH', true],
		['FOH', 'FOH2', false], // a name is matched whole
		['foh', 'FOH', false], // case counts, as in an OSC address
		['Stage*', 'Stage', true],
		['Stage*', 'StageLeft', true],
		['*L', 'StageL', true],
		['*L', 'StageR', false],
		['Stage?', 'Stage1', true],
		['Stage?', 'Stage', false],
		['Stage[1-3]', 'Stage2', true],
		['Stage[1-3]', 'Stage4', false],
		['Stage[3-1]', 'Stage2', true], // a range backwards is still the range
		['Stage[!1-3]', 'Stage4', true],
		['Stage[!1-3]', 'Stage2', false],
		['Stage[LR]', 'StageR', true],
		['{FOH,Stage}', 'Stage', true],
		['{FOH,Stage}', 'Desk', false],
		['{Stage,StageL}', 'StageL', true], // the first choice is a prefix of the name: the second matches
		['{A,B}*', 'Bee', true],
		['*-*', 'Stage-L', true],
		['', 'Anything', true], // no pattern: every station
		['*', '', false], // a station without a name takes only the plain addresses
		['', '', true],
	]
	for (const [pattern, name, matches] of cases) assert.equal(stationMatches(pattern, name), matches, `${pattern} ~ ${name}`)
})

test('a pattern Palisar would ignore or cannot take is refused', () => {
	const cases = [
		['FOH', null],
		['{FOH,Stage*}', null],
		['Stage[1-3]', null],
		['a*b*c*', null], // three '*' is the most
		['a*b*c*d*', "at most 3 '*'"],
		['x'.repeat(65), 'at most 64'],
		['FOH/show', 'holds only'], // it goes into the address: no '/'
		['F O H', 'holds only'],
		['{FOH', 'unbalanced'],
		['Stage]', 'unbalanced'],
		['{a,{b,c}}', 'unbalanced'], // braces do not nest
		['', 'empty'],
	]
	for (const [pattern, problem] of cases) {
		const said = patternProblem(pattern)
		if (problem === null) assert.equal(said, null, pattern)
		else assert.match(said ?? '', new RegExp(problem), pattern)
	}
})

test('a button becomes the message Palisar takes, with only the options it sets', () => {
	const defaults = { id: 1, colour: 'R', text: '', seconds: 0, blink: 'default', display: 'default', station: '' }
	const cases = [
		{ command: 'show', options: {}, address: '/palisar/show', args: [['i', 1], ['s', 'R'], ['s', '']] },
		{
			command: 'toggle',
			options: { id: 7, colour: 'green', text: 'Go', station: 'FOH' },
			address: '/palisar/FOH/toggle',
			args: [['i', 7], ['s', 'G'], ['s', 'Go']],
		},
		{
			command: 'show',
			options: { colour: '#ff8800', seconds: 2.5, blink: '3', display: 'all' },
			address: '/palisar/show',
			args: [['i', 1], ['s', '#FF8800'], ['s', ''], ['s', 'blink'], ['i', 3], ['s', 'seconds'], ['f', 2.5], ['s', 'display'], ['s', 'all']],
		},
		{
			command: 'flash',
			options: { colour: 'gray', display: '2', station: 'Stage*' },
			address: '/palisar/Stage*/flash',
			args: [['i', 1], ['s', 'E'], ['s', ''], ['s', 'display'], ['i', 2]],
		},
		{ command: 'hide', options: { id: 0, colour: 'nonsense' }, address: '/palisar/hide', args: [['i', 0]] }, // a hide reads no colour
		{ command: 'show', options: { colour: 'k', blink: '0' }, address: '/palisar/show', args: [['i', 1], ['s', 'K'], ['s', ''], ['s', 'blink'], ['i', 0]] },
	]
	for (const c of cases) {
		const message = alertMessage(c.command, { ...defaults, ...c.options }, '')
		assert.deepEqual(message, { address: c.address, args: c.args }, JSON.stringify(c.options))
	}
})

test('the connection pattern is used when the button names no station', () => {
	assert.equal(alertMessage('hide', { id: 1, station: '' }, 'Stage*').address, '/palisar/Stage*/hide')
	assert.equal(alertMessage('hide', { id: 1, station: 'FOH' }, 'Stage*').address, '/palisar/FOH/hide')
	assert.equal(queryMessage({ station: ' ' }, '').address, '/palisar/query')
})

test('a button out of range fails with the reason, and nothing is built', () => {
	const good = { id: 1, colour: 'R', text: '', seconds: 0, blink: 'default', display: 'default', station: '' }
	const cases = [
		[{ id: 128 }, 'ID 128 is not from 0 to 127'],
		[{ id: 1.5 }, 'ID 1.5'],
		[{ id: 'x' }, 'ID x'],
		[{ colour: 'pink' }, 'colour "pink"'],
		[{ colour: '#FF88' }, 'colour "#FF88"'],
		[{ text: 'é'.repeat(247) }, 'text is 494 bytes; at most 492'], // bytes of UTF-8, as Palisar counts them
		[{ text: 'a\0b' }, 'NUL'],
		[{ seconds: 0.05 }, 'seconds 0.05 is not from 0.1 to 3600'],
		[{ seconds: 3601 }, 'seconds 3601'],
		[{ blink: '21' }, 'blink 21 is not from 0 to 20'],
		[{ display: '0' }, 'display 0'],
		[{ display: 'left' }, 'display left'],
		[{ station: 'a/b' }, 'station "a/b"'],
	]
	for (const [options, reason] of cases)
		assert.throws(() => alertMessage('show', { ...good, ...options }, ''), { message: new RegExp(reason.replace(/[()]/g, '\\$&')) }, JSON.stringify(options))
	assert.doesNotThrow(() => alertMessage('show', { ...good, text: 'é'.repeat(246) }, ''))
})

test('the connection settings name hosts, ports and a pattern, or say what is wrong', () => {
	const base = { host: '127.0.0.1', port: 9000, feedbackPort: 9001, feedbackGroup: '', stations: '', pollSeconds: 2 }
	assert.deepEqual(readConfig(base), {
		targets: [{ host: '127.0.0.1', port: 9000 }],
		port: 9000,
		feedbackPort: 9001,
		feedbackGroup: '',
		stations: '',
		pollMs: 2000,
	})
	assert.deepEqual(readConfig({ ...base, host: '239.24.0.1, stage-pc:9100  10.0.0.5' }).targets, [
		{ host: '239.24.0.1', port: 9000 },
		{ host: 'stage-pc', port: 9100 },
		{ host: '10.0.0.5', port: 9000 },
	])
	assert.equal(readConfig({ ...base, pollSeconds: 0 }).pollMs, 0)
	const cases = [
		[{ host: '' }, 'no Palisar host'],
		[{ host: 'a b:70000' }, 'port in "b:70000"'],
		[{ host: 'bad_host!' }, 'host "bad_host!"'],
		[{ host: '[::1]:9000' }, 'host'],
		[{ port: 0 }, 'OSC port 0'],
		[{ feedbackPort: 65536 }, 'feedback port 65536'],
		[{ feedbackGroup: '10.0.0.1' }, 'not an IPv4 multicast'],
		[{ stations: 'F O H' }, 'stations "F O H"'],
		[{ pollSeconds: -1 }, 'poll time -1'],
	]
	for (const [change, reason] of cases) assert.throws(() => readConfig({ ...base, ...change }), { message: new RegExp(reason) }, JSON.stringify(change))
})
