// The module's OSC: the bytes it sends, and which datagrams it takes as a
// station's word. The datagrams here are written out byte by byte, as
// Palisar sends them, so that the reader is checked against the format and
// not against the library's own encoder.

const test = require('node:test')
const assert = require('node:assert/strict')
const { encodeMessage, encodeQuery, readReply } = require('../../src/osc')

// An OSC string: its bytes, a NUL, and NULs up to a multiple of four.
function str(text) {
	const bytes = Buffer.from(text, 'utf8')
	return Buffer.concat([bytes, Buffer.alloc(4 - (bytes.length % 4))])
}
function int(value) {
	const b = Buffer.alloc(4)
	b.writeInt32BE(value)
	return b
}
function float(value) {
	const b = Buffer.alloc(4)
	b.writeFloatBE(value)
	return b
}
function message(address, types, ...args) {
	return Buffer.concat([str(address), str(`,${types}`), ...args])
}

test('a show goes out as Palisar reads it: ID, colour, text, then option pairs', () => {
	const bytes = encodeMessage('/palisar/FOH/show', [
		['i', 3],
		['s', 'R'],
		['s', 'Stand by'],
		['s', 'seconds'],
		['f', 2.5],
	])
	assert.deepEqual(bytes, message('/palisar/FOH/show', 'isssf', int(3), str('R'), str('Stand by'), str('seconds'), float(2.5)))
})

test('text is sent as UTF-8 and padded by its bytes, not its characters', () => {
	const bytes = encodeMessage('/palisar/show', [['s', 'Grüß']])
	assert.deepEqual(bytes, message('/palisar/show', 's', str('Grüß')))
	assert.equal(bytes.length % 4, 0)
})

test('a query is one datagram large enough that the answer may hold a whole state', () => {
	// A station answers with at most four times what it was sent; a whole
	// state (984 bytes of text, a name of 32, #RRGGBB) is under 1100 bytes.
	for (const address of ['/palisar/query', `/palisar/${'S'.repeat(64)}/query`]) {
		const bytes = encodeQuery(address)
		assert.ok(4 * bytes.length >= 1100, `${address}: ${bytes.length} bytes`)
		assert.equal(bytes.subarray(0, 16).toString('latin1'), '#bundle\0\0\0\0\0\0\0\0\1')
		// Each element is the plain query, its size first.
		const query = message(address, '')
		for (let at = 16; at < bytes.length; at += 4 + query.length) {
			assert.equal(bytes.readInt32BE(at), query.length)
			assert.deepEqual(bytes.subarray(at + 4, at + 4 + query.length), query)
		}
	}
})

test('what OSC cannot carry is refused before anything is sent', () => {
	const cases = [
		[['s', 'a\0b']], // OSC strings end at a NUL: the rest would be read as arguments
		[['i', 1.5]],
		[['f', Number.NaN]],
		[['b', Buffer.from('x')]], // only i, f and s go out
	]
	for (const args of cases) assert.throws(() => encodeMessage('/palisar/show', args), undefined, JSON.stringify(args))
})

test('the three replies of a station are read, with their values', () => {
	const cases = [
		{
			bytes: message('/palisar/state', 'sisss', str('FOH'), int(3), str('shown'), str('red'), str('Stand by ü')),
			reply: { kind: 'state', station: 'FOH', id: 3, shown: true, colour: 'red', text: 'Stand by ü' },
		},
		{
			// nothing on screen: a query's answer
			bytes: message('/palisar/state', 'sisss', str('FOH'), int(-1), str('hidden'), str(''), str('')),
			reply: { kind: 'state', station: 'FOH', id: -1, shown: false, colour: '', text: '' },
		},
		{
			// a station without a name
			bytes: message('/palisar/ack', 'si', str(''), int(127)),
			reply: { kind: 'ack', station: '', id: 127 },
		},
		{
			bytes: message('/palisar/hello', 'ss', str('Stage-2'), str('1.4.0')),
			reply: { kind: 'hello', station: 'Stage-2', version: '1.4.0' },
		},
	]
	for (const c of cases) assert.deepEqual(readReply(c.bytes), c.reply)
})

test('datagrams that are not a station reply are refused with a reason', () => {
	const state = (...args) => message('/palisar/state', 'sisss', ...args)
	const cases = [
		[Buffer.alloc(0), 'empty'],
		[Buffer.alloc(5000, 0x2f), 'datagram of 5000 bytes'], // read no further than its length
		[Buffer.concat([str('#bundle'), Buffer.alloc(8), int(36), state(str('FOH'), int(1), str('shown'), str('R'), str(''))]), 'not an OSC message'],
		[message('/palisar/show', 'is', int(1), str('R')), 'another address'],
		[message('/palisar/state', 'sis', str('FOH'), int(1), str('shown')), 'with 3 arguments'],
		[state(str('FOH'), int(128), str('shown'), str('red'), str('')), 'bad ID'],
		[state(str('FOH'), int(1), str('visible'), str('red'), str('')), 'neither shown nor hidden'],
		[state(str('F O H'), int(1), str('shown'), str('red'), str('')), 'not a station name'],
		[state(str('x'.repeat(65)), int(1), str('shown'), str('red'), str('')), 'not a station name'],
		[state(str('FOH'), int(1), str('shown'), str('red'), str('t'.repeat(2049))), 'bad colour or text'],
		[message('/palisar/state', 'fisss', float(1), int(1), str('shown'), str('red'), str('')), 'not a station name'],
		[message('/palisar/ack', 'si', str('FOH')), 'malformed OSC'], // the ID's four bytes are missing
		[Buffer.concat([str('/palisar/ack'), str(',si'), Buffer.from('FOH')]), 'malformed OSC'], // a string without its NUL
		[message('/palisar/ack', 'sx', str('FOH'), int(1)), 'malformed OSC'], // a type no one knows
		[message('/palisar/hello', 'ss', str('FOH'), str('v'.repeat(65))), 'bad version'],
	]
	for (const [bytes, reason] of cases) {
		const why = {}
		assert.equal(readReply(bytes, why), null, reason)
		assert.match(why.reason, new RegExp(reason.replace(/[()]/g, '\\$&')), reason)
	}
})
