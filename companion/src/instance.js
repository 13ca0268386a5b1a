// One Companion connection to a set of Palisar stations. Alerts go out as
// OSC from the one UDP socket that also listens for the stations' word, so
// that the answers Palisar gives to a message's sender come back here as
// well as what OscFeedback sends.

const dgram = require('node:dgram')
const { InstanceBase, InstanceStatus } = require('@companion-module/base')
const { configFields, readConfig } = require('./config')
const { actionDefinitions } = require('./actions')
const { feedbackDefinitions } = require('./feedbacks')
const { variableDefinitions, variableValues } = require('./variables')
const { presetDefinitions } = require('./presets')
const { encodeMessage, encodeQuery, readReply } = require('./osc')
const { stationMatches } = require('./pattern')
const { queryMessage } = require('./alert')
const { StationTable } = require('./stations')

// A station not heard for this many query rounds is offline.
const ROUNDS_UNTIL_OFFLINE = 3
// Changes are handed to Companion at most this often, however fast
// datagrams come.
const FLUSH_MS = 20
// Datagrams that are not taken are told in the log at once the first time,
// then at most once a minute with how many there were.
const REPORT_MS = 60_000

// Text from the network goes into one log line: control characters become
// '?', and it is cut short.
function oneLogLine(text, longest = 80) {
	const line = String(text).replace(/[\u0000-\u001f\u007f-\u009f]/g, '?')
	return line.length > longest ? `${line.slice(0, longest)}...` : line
}

class PalisarInstance extends InstanceBase {
	table = new StationTable()
	stations = ''
	#settings = null
	#socket = null
	#listening = false
	#pollTimer = null
	#flushTimer = null
	#definedStations = 0
	#sentValues = new Map()
	#ignored = { count: 0, reported: 0, last: '' }
	#stationsChanged = false
	#repliesChanged = false
	#status = ''

	async init(config) {
		await this.#start(config)
	}

	async configUpdated(config) {
		await this.#stop()
		await this.#start(config)
	}

	async destroy() {
		await this.#stop()
	}

	getConfigFields() {
		return configFields()
	}

	async #start(config) {
		this.setActionDefinitions(actionDefinitions(this))
		this.setFeedbackDefinitions(feedbackDefinitions(this))
		this.#sentValues.clear()
		this.#status = ''
		try {
			this.#settings = readConfig(config ?? {})
		} catch (e) {
			this.#settings = null
			this.table = new StationTable()
			this.#publish(true)
			this.updateStatus(InstanceStatus.BadConfig, e.message)
			return
		}
		const { pollMs } = this.#settings
		this.stations = this.#settings.stations
		this.table = new StationTable({ onlineMs: pollMs * ROUNDS_UNTIL_OFFLINE })
		this.#publish(true)
		await this.#open()
		if (pollMs > 0) this.#pollTimer = setInterval(() => this.#poll(), pollMs)
		this.#poll()
	}

	async #stop() {
		clearInterval(this.#pollTimer)
		clearTimeout(this.#flushTimer)
		this.#pollTimer = null
		this.#flushTimer = null
		const socket = this.#socket
		this.#socket = null
		this.#listening = false
		if (socket) await new Promise((resolve) => socket.close(resolve))
	}

	// Binds the feedback port; when it cannot be had, alerts still go out
	// from a port of the system's choosing, and answers to them still come
	// back there.
	async #open() {
		const { feedbackPort, feedbackGroup } = this.#settings
		const bind = (port) =>
			new Promise((resolve) => {
				const socket = dgram.createSocket({ type: 'udp4', reuseAddr: feedbackGroup !== '' })
				socket.once('error', (e) => {
					socket.close()
					resolve({ error: e })
				})
				socket.bind(port, () => {
					socket.removeAllListeners('error')
					resolve({ socket })
				})
			})
		let { socket, error } = await bind(feedbackPort)
		this.#listening = !!socket
		if (!socket) {
			;({ socket } = await bind(0))
			if (!socket) {
				this.updateStatus(InstanceStatus.UnknownError, `no UDP socket: ${error.message}`)
				return
			}
			this.log('error', `cannot listen on UDP port ${feedbackPort} (${error.code ?? error.message}): feedback from OscFeedback does not arrive`)
			this.updateStatus(InstanceStatus.UnknownWarning, `port ${feedbackPort} is in use`)
		}
		if (this.#listening && feedbackGroup) {
			try {
				socket.addMembership(feedbackGroup)
			} catch (e) {
				this.log('error', `cannot join the feedback group ${feedbackGroup}: ${e.message}`)
			}
		}
		socket.on('error', (e) => this.log('warn', `UDP: ${e.message}`))
		socket.on('message', (datagram, from) => this.#received(datagram, from))
		this.#socket = socket
	}

	/** Sends one message to every Palisar host of the connection. */
	async sendToStations(message) {
		if (!this.#socket) throw new Error(this.#settings ? 'no UDP socket' : 'the connection is not configured')
		const datagram = message.query ? encodeQuery(message.address) : encodeMessage(message.address, message.args)
		const sends = this.#settings.targets.map(
			({ host, port }) =>
				new Promise((resolve, reject) => this.#socket.send(datagram, port, host, (e) => (e ? reject(e) : resolve())))
		)
		const results = await Promise.allSettled(sends)
		const failed = results.filter((r) => r.status === 'rejected')
		if (failed.length > 0) throw new Error(`sending ${message.address}: ${failed[0].reason.message}`)
		this.log('debug', `sent ${message.address}`)
	}

	#poll() {
		if (this.#socket)
			this.sendToStations({ ...queryMessage({}, this.stations), query: true }).catch((e) =>
				this.log('debug', e.message)
			)
		// Whoever stopped answering is offline now.
		this.#scheduleFlush()
	}

	#received(datagram, from) {
		const why = {}
		const reply = readReply(datagram, why)
		if (!reply) return this.#ignore(why.reason, from)
		// Stations outside the connection's pattern answer queries only when
		// something else asks them; their word is for someone else.
		if (this.stations && !stationMatches(this.stations, reply.station)) return
		const changed = this.table.receive(reply, from.address, Date.now())
		if (!changed) return this.#ignore(`no room for another station (at most ${this.table.all().length})`, from)
		if (changed.stations) this.#stationsChanged = true
		if (changed.states || changed.acks) this.#repliesChanged = true
		if (changed.acks && reply.kind === 'ack')
			this.log('info', `${oneLogLine(reply.station || from.address)} acknowledged alert ${reply.id}`)
		this.#scheduleFlush()
	}

	#ignore(reason, from) {
		const ignored = this.#ignored
		ignored.count++
		ignored.last = `${oneLogLine(reason)} from ${from.address}:${from.port}`
		const now = Date.now()
		if (ignored.reported === 0 || now - ignored.reported >= REPORT_MS) {
			this.log('warn', `ignored ${ignored.count} datagram${ignored.count === 1 ? '' : 's'}; the last: ${ignored.last}`)
			ignored.count = 0
			ignored.reported = now
		}
	}

	#scheduleFlush() {
		if (!this.#flushTimer) this.#flushTimer = setTimeout(() => this.#flush(), FLUSH_MS)
	}

	#flush() {
		this.#flushTimer = null
		this.#publish(this.#stationsChanged)
		this.#stationsChanged = false
	}

	// Hands Companion what changed: new variable definitions and presets
	// when a station appeared, the values that differ from those it has,
	// and a fresh look at every feedback.
	#publish(redefine) {
		const now = Date.now()
		const stations = this.table.all()
		if (redefine || stations.length !== this.#definedStations) {
			this.setVariableDefinitions(variableDefinitions(stations))
			this.setPresetDefinitions(presetDefinitions(stations))
			this.#definedStations = stations.length
			this.#sentValues.clear()
		}
		const values = variableValues(this.table, now)
		const changed = {}
		for (const [id, value] of Object.entries(values)) {
			if (this.#sentValues.get(id) !== value) {
				changed[id] = value
				this.#sentValues.set(id, value)
			}
		}
		if (Object.keys(changed).length > 0) this.setVariableValues(changed)
		if (Object.keys(changed).length > 0 || this.#repliesChanged) this.checkFeedbacks('shown', 'acknowledged', 'online')
		this.#repliesChanged = false
		if (this.#settings && this.#socket) this.#updateStatus(values.stations_online, stations.length)
	}

	#updateStatus(online, known) {
		if (!this.#listening) return
		const [status, message] =
			online > 0
				? [InstanceStatus.Ok, `${online} station${online === 1 ? '' : 's'} online`]
				: known > 0
					? [InstanceStatus.Disconnected, 'no station answers']
					: [InstanceStatus.Connecting, 'no station has answered yet']
		if (`${status} ${message}` === this.#status) return
		this.#status = `${status} ${message}`
		this.updateStatus(status, message)
	}
}

module.exports = { PalisarInstance, oneLogLine }
