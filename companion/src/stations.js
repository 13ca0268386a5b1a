// What the module knows of each station from what the stations said: what
// is on its screen, what was acknowledged there, when it was last heard.
// Every entry comes from the network, so the table has a fixed size: a
// flood of forged names fills it once and costs nothing more.

const { stationMatches } = require('./pattern')

const MOST_STATIONS = 64

function hiddenState() {
	return { id: -1, shown: false, colour: '', text: '' }
}

class StationTable {
	#stations = new Map()
	#onlineMs
	#limit
	#refused = 0
	lastAck = null // { station, id, time }

	/**
	 * `onlineMs`: how long a station counts as online after it was last
	 * heard; 0 keeps it online once heard.
	 */
	constructor({ onlineMs = 0, limit = MOST_STATIONS } = {}) {
		this.#onlineMs = onlineMs
		this.#limit = limit
	}

	/** Replies from stations the table had no room for, since the start. */
	get refused() {
		return this.#refused
	}

	/**
	 * A station without a name is known by the address it answers from,
	 * which is what can tell two of them apart.
	 */
	static keyOf(name, address) {
		return name !== '' ? name : `@${address}`
	}

	#entry(name, address, now) {
		const key = StationTable.keyOf(name, address)
		let station = this.#stations.get(key)
		if (!station) {
			if (this.#stations.size >= this.#limit) {
				this.#refused++
				return null
			}
			station = { key, name, address, state: hiddenState(), acked: new Set(), heard: now, version: '' }
			this.#stations.set(key, station)
		}
		station.heard = now
		return station
	}

	/**
	 * Takes one reply (as readReply gives it) from `address` at time `now`
	 * (ms). Gives what changed, { stations, states, acks }, each true or
	 * false, or null when the table had no room for the station.
	 */
	receive(reply, address, now) {
		const known = this.#stations.size
		const station = this.#entry(reply.station, address, now)
		if (!station) return null
		const changed = { stations: this.#stations.size !== known, states: false, acks: false }
		if (reply.kind === 'state') {
			const before = station.state
			const after = reply.shown
				? { id: reply.id, shown: true, colour: reply.colour, text: reply.text }
				: { ...hiddenState(), id: reply.id }
			// A new show of an alert starts it afresh: its acknowledgement
			// belonged to the show before.
			if (after.shown && !(before.shown && before.id === after.id) && station.acked.delete(after.id))
				changed.acks = true
			changed.states =
				before.id !== after.id ||
				before.shown !== after.shown ||
				before.colour !== after.colour ||
				before.text !== after.text
			station.state = after
		} else if (reply.kind === 'ack') {
			station.acked.add(reply.id)
			this.lastAck = { station: station.key, id: reply.id, time: now }
			changed.acks = true
		} else {
			// A station that says hello has just started, with nothing on
			// its screen and nothing acknowledged.
			changed.states = station.state.shown
			changed.acks = station.acked.size > 0
			station.state = hiddenState()
			station.acked.clear()
			station.version = reply.version
		}
		return changed
	}

	online(station, now) {
		return this.#onlineMs === 0 || now - station.heard <= this.#onlineMs
	}

	/** Every station, in the order they were first heard. */
	all() {
		return [...this.#stations.values()]
	}

	get(key) {
		return this.#stations.get(key)
	}

	/**
	 * The stations a feedback's or button's station option picks: an empty
	 * option every station, else those whose name matches it (a station
	 * without a name is picked by its key, "@ADDRESS", too).
	 */
	picked(pattern) {
		if (!pattern) return this.all()
		return this.all().filter((s) => (s.name === '' ? s.key === pattern : stationMatches(pattern, s.name)))
	}

	shows(pattern, id) {
		return this.picked(pattern).some((s) => s.state.shown && s.state.id === id)
	}

	acknowledged(pattern, id) {
		return this.picked(pattern).some((s) => s.acked.has(id))
	}

	anyOnline(pattern, now) {
		return this.picked(pattern).some((s) => this.online(s, now))
	}
}

module.exports = { StationTable, MOST_STATIONS }
