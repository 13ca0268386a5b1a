// The buttons' commands. Each is checked as Palisar would check it; one that
// is out of range fails with the reason (Companion shows the action as
// failed and the log says why) instead of going out to be dropped.

const { COLOURS, MOST_ID, MOST_BLINKS, alertMessage, queryMessage, readStations, address } = require('./alert')

const COLOUR_REGEX = `/^(#[0-9A-Fa-f]{6}|[RGBYOPEWKrgbyopewk]|${COLOURS.map((c) => c.word).join('|')}|gray)$/i`

const option = {
	id: { type: 'number', id: 'id', label: 'Alert ID (0-127)', default: 1, min: 0, max: MOST_ID },
	colour: {
		type: 'dropdown',
		id: 'colour',
		label: 'Colour (a letter, a word or #RRGGBB)',
		default: 'R',
		choices: COLOURS.map((c) => ({ id: c.letter, label: `${c.word} (${c.letter})` })),
		allowCustom: true,
		regex: COLOUR_REGEX,
	},
	text: { type: 'textinput', id: 'text', label: 'Text', default: '', useVariables: { local: true } },
	seconds: {
		type: 'number',
		id: 'seconds',
		label: 'Seconds on screen (0: until hidden)',
		default: 0,
		min: 0,
		max: 3600,
		step: 0.1,
	},
	timedSeconds: {
		type: 'number',
		id: 'seconds',
		label: "Seconds on screen (0: the station's SplashDuration)",
		default: 5,
		min: 0,
		max: 3600,
		step: 0.1,
	},
	blink: {
		type: 'dropdown',
		id: 'blink',
		label: 'Blinks as it comes up',
		default: 'default',
		choices: [
			{ id: 'default', label: "the station's Blink setting" },
			...Array.from({ length: MOST_BLINKS + 1 }, (_, n) => ({ id: String(n), label: String(n) })),
		],
	},
	display: {
		type: 'dropdown',
		id: 'display',
		label: 'Display',
		default: 'default',
		choices: [
			{ id: 'default', label: "the station's DisplayNumber" },
			{ id: 'all', label: 'every display' },
			...[1, 2, 3, 4].map((n) => ({ id: String(n), label: `display ${n}` })),
		],
		allowCustom: true,
		regex: '/^(default|all|[1-9][0-9]?)$/i',
	},
	station: {
		type: 'textinput',
		id: 'station',
		label: "Stations: a name or pattern (empty: the connection's)",
		default: '',
		useVariables: true,
	},
}

const showOptions = [option.id, option.colour, option.text, option.seconds, option.blink, option.display, option.station]

function actionDefinitions(instance) {
	const send = async (command, options) => instance.sendToStations(alertMessage(command, options, instance.stations))
	return {
		show: {
			name: 'Show an alert',
			description: 'Shows the alert when the station shows nothing, as S does',
			options: showOptions,
			callback: (action) => send('show', action.options),
		},
		toggle: {
			name: 'Toggle an alert',
			description: 'Shows the alert when nothing is shown, hides it when it is the one shown',
			options: showOptions,
			callback: (action) => send('toggle', action.options),
		},
		timed: {
			name: 'Show an alert for a time',
			options: [option.id, option.colour, option.text, option.timedSeconds, option.blink, option.display, option.station],
			callback: (action) => send('flash', action.options),
		},
		hide: {
			name: 'Hide an alert',
			description: 'Hides the alert with this ID, wherever it is shown',
			options: [option.id, option.station],
			callback: (action) => send('hide', action.options),
		},
		clear: {
			name: 'Hide whatever is shown',
			description: 'Hides the alerts the stations say they show',
			options: [option.station],
			callback: async (action) => {
				const stations = readStations(action.options.station, instance.stations)
				const shown = new Set(
					instance.table
						.picked(stations)
						.filter((s) => s.state.shown)
						.map((s) => s.state.id)
				)
				for (const id of shown) await instance.sendToStations({ address: address(stations, 'hide'), args: [['i', id]] })
			},
		},
		query: {
			name: 'Ask the stations what they show',
			options: [option.station],
			callback: (action) => instance.sendToStations(queryMessage(action.options, instance.stations)),
		},
	}
}

module.exports = { actionDefinitions, option }
