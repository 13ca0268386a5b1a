// The connection's settings: where the stations are, where their word comes
// back, and which of them this connection is for.

const { patternProblem } = require('./pattern')

const MOST_TARGETS = 32
const HOSTNAME = /^(?=.{1,253}$)([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$/
const IPV4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/

function configFields() {
	return [
		{
			type: 'static-text',
			id: 'info',
			width: 12,
			label: 'Palisar',
			value:
				'Each Palisar needs OscPort, and OscBind and OscAllow that let this machine send. ' +
				'For its state to come back, set OscFeedback=THIS-MACHINE:FEEDBACK-PORT on it (or Station, ' +
				'which answers every message to its sender).',
		},
		{
			type: 'textinput',
			id: 'host',
			label: 'Palisar host, or an IPv4 multicast group (several: comma-separated, each HOST or HOST:PORT)',
			width: 8,
			default: '127.0.0.1',
		},
		{
			type: 'number',
			id: 'port',
			label: 'Palisar OSC port (OscPort)',
			width: 4,
			default: 9000,
			min: 1,
			max: 65535,
		},
		{
			type: 'number',
			id: 'feedbackPort',
			label: 'Port to listen on for feedback (the port OscFeedback names)',
			width: 4,
			default: 9001,
			min: 1,
			max: 65535,
		},
		{
			type: 'textinput',
			id: 'feedbackGroup',
			label: 'Multicast group OscFeedback names, if it is one (empty: none)',
			width: 8,
			default: '',
			regex: '/^$|^2(2[4-9]|3\\d)(\\.(25[0-5]|2[0-4]\\d|1\\d\\d|[1-9]?\\d)){3}$/',
		},
		{
			type: 'textinput',
			id: 'stations',
			label: 'Stations: a name or pattern (FOH, Stage*, {FOH,Stage}); empty: all',
			width: 8,
			default: '',
		},
		{
			type: 'number',
			id: 'pollSeconds',
			label: 'Ask the stations what they show every (seconds; 0: never)',
			width: 4,
			default: 2,
			min: 0,
			max: 60,
			step: 0.5,
		},
	]
}

/**
 * The settings checked: { targets: [{ host, port }], port, feedbackPort,
 * feedbackGroup, stations, pollMs }, or a thrown error saying which one is
 * wrong.
 */
function readConfig(config) {
	const port = Number(config.port)
	if (!Number.isInteger(port) || port < 1 || port > 65535) throw new Error(`OSC port ${config.port} is not from 1 to 65535`)
	const feedbackPort = Number(config.feedbackPort)
	if (!Number.isInteger(feedbackPort) || feedbackPort < 1 || feedbackPort > 65535)
		throw new Error(`feedback port ${config.feedbackPort} is not from 1 to 65535`)

	const targets = []
	for (const item of String(config.host ?? '').split(/[\s,]+/).filter(Boolean)) {
		const match = /^([^:]+)(?::(\d{1,5}))?$/.exec(item)
		const host = match?.[1]
		const targetPort = match?.[2] === undefined ? port : Number(match[2])
		if (!host || !(IPV4.test(host) || HOSTNAME.test(host)))
			throw new Error(`host "${item.slice(0, 40)}" is not an IPv4 address or a host name`)
		if (targetPort < 1 || targetPort > 65535) throw new Error(`port in "${item.slice(0, 40)}" is not from 1 to 65535`)
		targets.push({ host, port: targetPort })
	}
	if (targets.length === 0) throw new Error('no Palisar host is set')
	if (targets.length > MOST_TARGETS) throw new Error(`at most ${MOST_TARGETS} hosts`)

	const feedbackGroup = String(config.feedbackGroup ?? '').trim()
	if (feedbackGroup && !(IPV4.test(feedbackGroup) && Number(feedbackGroup.split('.')[0]) >= 224 && Number(feedbackGroup.split('.')[0]) <= 239))
		throw new Error(`feedback group "${feedbackGroup.slice(0, 40)}" is not an IPv4 multicast address`)

	const stations = String(config.stations ?? '').trim()
	if (stations) {
		const problem = patternProblem(stations)
		if (problem) throw new Error(`stations "${stations.slice(0, 70)}": ${problem}`)
	}

	const pollSeconds = Number(config.pollSeconds ?? 2)
	if (!Number.isFinite(pollSeconds) || pollSeconds < 0 || pollSeconds > 60)
		throw new Error(`poll time ${config.pollSeconds} is not from 0 to 60 seconds`)
	// 0.1 s at the least: a station must not be asked faster than it can say.
	const pollMs = pollSeconds === 0 ? 0 : Math.max(100, Math.round(pollSeconds * 1000))
	return { targets, port, feedbackPort, feedbackGroup, stations, pollMs }
}

module.exports = { configFields, readConfig }
