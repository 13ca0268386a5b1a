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
		this.socket.on('message', (datagram) => {
			const message = decode(datagram)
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
