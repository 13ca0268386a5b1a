// Ready-made buttons for the commonest cue light: Standby (red, blinking,
// alert 1), Go (green, alert 2, taking Standby away) and Clear, for every
// station at once and for each station that has answered.

const { combineRgb } = require('@companion-module/base')

const STANDBY = 1
const GO = 2
const black = combineRgb(0, 0, 0)
const white = combineRgb(255, 255, 255)

function buttons(category, station) {
	const showOptions = (id, colour, text, blink) => ({
		id,
		colour,
		text,
		seconds: 0,
		blink,
		display: 'default',
		station,
	})
	return {
		standby: {
			type: 'button',
			category,
			name: 'Standby',
			style: { text: 'STANDBY', size: 'auto', color: white, bgcolor: black },
			steps: [{ down: [{ actionId: 'show', options: showOptions(STANDBY, 'R', 'Standby', '3') }], up: [] }],
			feedbacks: [
				{ feedbackId: 'shown', options: { id: STANDBY, station }, style: { bgcolor: combineRgb(204, 0, 0), color: white } },
				{ feedbackId: 'acknowledged', options: { id: STANDBY, station }, style: { bgcolor: combineRgb(255, 204, 0), color: black } },
			],
		},
		go: {
			type: 'button',
			category,
			name: 'Go',
			style: { text: 'GO', size: 'auto', color: white, bgcolor: black },
			steps: [
				{
					down: [
						{ actionId: 'hide', options: { id: STANDBY, station } },
						{ actionId: 'show', options: showOptions(GO, 'G', 'Go', 'default') },
					],
					up: [],
				},
			],
			feedbacks: [{ feedbackId: 'shown', options: { id: GO, station }, style: { bgcolor: combineRgb(0, 153, 0), color: white } }],
		},
		clear: {
			type: 'button',
			category,
			name: 'Clear',
			style: { text: 'CLEAR', size: 'auto', color: white, bgcolor: combineRgb(64, 64, 64) },
			steps: [{ down: [{ actionId: 'clear', options: { station } }], up: [] }],
			feedbacks: [],
		},
	}
}

/** Presets for every station of the connection, and for each named station in `stations`. */
function presetDefinitions(stations) {
	const presets = {}
	const add = (prefix, category, station) => {
		for (const [name, preset] of Object.entries(buttons(category, station))) presets[`${prefix}_${name}`] = preset
	}
	add('all', 'All stations', '')
	for (const station of stations) if (station.name !== '') add(`station_${station.name}`, `Station ${station.name}`, station.name)
	return presets
}

module.exports = { presetDefinitions, STANDBY, GO }
