// The connection's variables: one set a station, and the last
// acknowledgement. A station's variables are named after it, so that
// $(palisar:station_FOH_text) reads as what it is.

/**
 * The part of a variable name for a station: its name, or for a station
 * without one "at_" and its address (10.0.0.5 as at_10_0_0_5).
 */
function stationPart(station) {
	return station.name !== '' ? station.name : `at_${station.address.replace(/[^A-Za-z0-9]/g, '_')}`
}

function variableDefinitions(stations) {
	const definitions = [
		{ variableId: 'stations_online', name: 'How many stations are online' },
		{ variableId: 'stations_online_names', name: 'The stations online, comma-separated' },
		{ variableId: 'last_ack_station', name: 'The station of the last acknowledgement' },
		{ variableId: 'last_ack_id', name: 'The alert ID of the last acknowledgement' },
		{ variableId: 'last_ack_time', name: 'The time of the last acknowledgement (HH:MM:SS)' },
	]
	for (const station of stations) {
		const part = stationPart(station)
		const label = station.name || station.address
		definitions.push(
			{ variableId: `station_${part}_state`, name: `${label}: shown or hidden` },
			{ variableId: `station_${part}_id`, name: `${label}: the alert ID it names (-1: none)` },
			{ variableId: `station_${part}_colour`, name: `${label}: the colour shown` },
			{ variableId: `station_${part}_text`, name: `${label}: the text shown` },
			{ variableId: `station_${part}_online`, name: `${label}: online (true or false)` }
		)
	}
	return definitions
}

function clockTime(ms) {
	const t = new Date(ms)
	return [t.getHours(), t.getMinutes(), t.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':')
}

function variableValues(table, now) {
	const stations = table.all()
	const online = stations.filter((s) => table.online(s, now))
	const values = {
		stations_online: online.length,
		stations_online_names: online.map((s) => s.name || s.address).join(','),
		last_ack_station: table.lastAck?.station ?? '',
		last_ack_id: table.lastAck ? table.lastAck.id : '',
		last_ack_time: table.lastAck ? clockTime(table.lastAck.time) : '',
	}
	for (const station of stations) {
		const part = stationPart(station)
		values[`station_${part}_state`] = station.state.shown ? 'shown' : 'hidden'
		values[`station_${part}_id`] = station.state.id
		values[`station_${part}_colour`] = station.state.colour
		values[`station_${part}_text`] = station.state.text
		values[`station_${part}_online`] = table.online(station, now)
	}
	return values
}

module.exports = { variableDefinitions, variableValues, stationPart }
