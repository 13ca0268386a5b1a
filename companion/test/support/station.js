// A stand-in for a Palisar station on the loopback address: it keeps what
// the module sends it and says what the test makes it say, from its own
// port, as a station answers from its OSC port.

const dgram = require('node:dgram')
const { decode } = require('node-osc')
const { encodeMessage } = require('../../src/osc')

class FakeStation {
	received = []

	async open() {
		this.socket = dgram.createSocket('udp4')
		// A station answers a datagram once: a bundle of copies of one
		// message (a query sized for a whole answer) is one question.
		this.socket.on('message', (datagram) => {
			const packet = decode(datagram)
			const message = packet.oscType === 'bundle' ? packet.elements[0] : packet
			if (packet.oscType === 'bundle' && packet.elements.some((m) => m.address !== message.address || m.args.length > 0))
				throw new Error('a bundle of different messages')
			this.received.push({ address: message.address, args: message.args.map((a) => a.value) })
		})
		await new Promise((resolve) => this.socket.bind(0, '127.0.0.1', resolve))
		this.port = this.socket.address().port
		return this
	}

	/** Sends raw bytes, or an OSC message given as address and [type, value] pairs, to `port`. */
	sendTo(port, address, args = []) {
		const datagram = Buffer.isBuffer(address) ? address : encodeMessage(address, args)
		return new Promise((resolve, reject) => this.socket.send(datagram, port, '127.0.0.1', (e) => (e ? reject(e) : resolve())))
	}

	state(port, station, id, shown, colour = '', text = '') {
		return this.sendTo(port, '/palisar/state', [
			['s', station],
			['i', id],
			['s', shown ? 'shown' : 'hidden'],
			['s', colour],
			['s', text],
		])
	}

	ack(port, station, id) {
		return this.sendTo(port, '/palisar/ack', [
			['s', station],
			['i', id],
		])
	}

	close() {
		return new Promise((resolve) => this.socket.close(resolve))
	}
}

module.exports = { FakeStation }
