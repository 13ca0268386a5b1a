// The OSC that goes between this module and Palisar's stations. The packet
// format is node-osc's; this file decides what is sent and which datagrams
// are taken as a station's word, since anything can arrive on the port the
// module listens on.
//
//   to the stations  /palisar[/STATIONS]/show|toggle|flash  i ID, s COLOUR, s TEXT, options
//                    /palisar[/STATIONS]/hide               i ID
//                    /palisar[/STATIONS]/query
//   from them        /palisar/state  s station, i ID, s shown|hidden, s colour, s text
//                    /palisar/ack    s station, i ID
//                    /palisar/hello  s station, s version

const { encode, decode } = require('node-osc')

// A station's datagram is a few hundred bytes; anything much longer is not
// one and is not decoded at all.
const LONGEST_REPLY = 4096
// Palisar names hold 1 to 32 of these; a reply may carry up to 64, as
// palisar-send reads them, and an unnamed station sends an empty name.
const STATION_NAME = /^[A-Za-z0-9_-]{0,64}$/
const LONGEST_COLOUR = 16
// Palisar sends at most 984 bytes of text (492 Latin-1 characters as UTF-8).
const LONGEST_TEXT = 2048
const LONGEST_VERSION = 64

/**
 * One OSC message as bytes. `args` are [type, value] pairs, type 'i', 'f' or
 * 's'; a string holding a NUL cannot be sent, since OSC ends strings there.
 */
function encodeMessage(address, args = []) {
	for (const [type, value] of args) {
		if (type === 's' && (typeof value !== 'string' || value.includes('\0')))
			throw new Error('an OSC string cannot hold a NUL character')
		if (type === 'i' && !Number.isInteger(value)) throw new Error('an OSC integer must be whole')
		if (type === 'f' && !Number.isFinite(value)) throw new Error('an OSC float must be finite')
		if (!['i', 'f', 's'].includes(type)) throw new Error(`OSC type ${type} is not sent`)
	}
	return encode({ oscType: 'message', address, args: args.map(([type, value]) => ({ type, value })) })
}

function utf8Length(text) {
	return Buffer.byteLength(text, 'utf8')
}

function isWhole(value, low, high) {
	return typeof value === 'number' && Number.isInteger(value) && value >= low && value <= high
}

function isShortString(value, longest) {
	return typeof value === 'string' && utf8Length(value) <= longest
}

// A station answers a datagram with at most four times its size (and at
// least 128 bytes), cutting a long text to fit. A plain query is 20 bytes
// or so, and its answer would carry only the start of a long text; a
// bundle of copies of the query is still one question (a station answers
// a datagram once), of a size whose answer holds a whole state: 984 bytes
// of text, a station's name, #RRGGBB and the rest come to under 1100.
const WHOLE_ANSWER = 1100
const ANSWER_MULTIPLE = 4

/** A query to `address` (a station's query method), sized for a whole answer. */
function encodeQuery(address) {
	const one = { oscType: 'message', address, args: [] }
	const size = encode(one).length + 4 // each bundle element has its size first
	const copies = Math.ceil((WHOLE_ANSWER / ANSWER_MULTIPLE - 16) / size)
	return encode({ oscType: 'bundle', timetag: 0, elements: Array.from({ length: Math.max(1, copies) }, () => one) })
}

/**
 * A datagram read as a station's reply: { kind: 'state', station, id, shown,
 * colour, text }, { kind: 'ack', station, id } or { kind: 'hello', station,
 * version }. Anything else (a bundle, another address, other arguments, a
 * name that is no station's, a length past the limits) is null with the
 * reason in `why.reason`.
 */
function readReply(datagram, why = {}) {
	const refuse = (reason) => {
		why.reason = reason
		return null
	}
	if (!Buffer.isBuffer(datagram) || datagram.length === 0) return refuse('empty datagram')
	if (datagram.length > LONGEST_REPLY) return refuse(`datagram of ${datagram.length} bytes`)
	if (datagram[0] !== 0x2f) return refuse('not an OSC message') // bundles start with '#'
	let message
	try {
		message = decode(datagram)
	} catch (e) {
		return refuse(`malformed OSC: ${e.message}`)
	}
	if (message.oscType !== 'message') return refuse('not an OSC message')
	const args = message.args.map((arg) => arg.value)
	const station = args[0]
	const wanted = {
		'/palisar/state': 5,
		'/palisar/ack': 2,
		'/palisar/hello': 2,
	}[message.address]
	if (wanted === undefined) return refuse('another address')
	if (args.length !== wanted) return refuse(`${message.address} with ${args.length} arguments`)
	if (typeof station !== 'string' || !STATION_NAME.test(station)) return refuse('not a station name')

	switch (message.address) {
		case '/palisar/state': {
			const [, id, shown, colour, text] = args
			if (!isWhole(id, -1, 127)) return refuse('state with a bad ID')
			if (shown !== 'shown' && shown !== 'hidden') return refuse('state neither shown nor hidden')
			if (!isShortString(colour, LONGEST_COLOUR) || !isShortString(text, LONGEST_TEXT))
				return refuse('state with a bad colour or text')
			return { kind: 'state', station, id, shown: shown === 'shown', colour, text }
		}
		case '/palisar/ack': {
			const id = args[1]
			if (!isWhole(id, 0, 127)) return refuse('ack with a bad ID')
			return { kind: 'ack', station, id }
		}
		default: {
			const version = args[1]
			if (!isShortString(version, LONGEST_VERSION)) return refuse('hello with a bad version')
			return { kind: 'hello', station, version }
		}
	}
}

module.exports = { encodeMessage, encodeQuery, readReply, utf8Length, LONGEST_REPLY }
