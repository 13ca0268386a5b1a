// What a button can show of the stations: an alert on screen, an alert
// acknowledged, a station that answers. All of it is what the stations
// said, never what the module sent: a button lights when the screen did.

const { combineRgb } = require('@companion-module/base')
const { MOST_ID } = require('./alert')

const stationOption = {
	type: 'textinput',
	id: 'station',
	label: 'Station: a name or pattern (empty: any station)',
	default: '',
	useVariables: true,
}
const idOption = { type: 'number', id: 'id', label: 'Alert ID (0-127)', default: 1, min: 0, max: MOST_ID }

function pattern(options) {
	return String(options.station ?? '').trim()
}

function feedbackDefinitions(instance) {
	return {
		shown: {
			type: 'boolean',
			name: 'Alert shown',
			description: 'The alert is on screen at the station (or at any station)',
			defaultStyle: { bgcolor: combineRgb(204, 0, 0), color: combineRgb(255, 255, 255) },
			options: [idOption, stationOption],
			callback: (feedback) => instance.table.shows(pattern(feedback.options), Number(feedback.options.id)),
		},
		acknowledged: {
			type: 'boolean',
			name: 'Alert acknowledged',
			description: 'Someone at the station (or at any station) acknowledged the alert since it was last shown',
			defaultStyle: { bgcolor: combineRgb(255, 204, 0), color: combineRgb(0, 0, 0) },
			options: [idOption, stationOption],
			callback: (feedback) => instance.table.acknowledged(pattern(feedback.options), Number(feedback.options.id)),
		},
		online: {
			type: 'boolean',
			name: 'Station online',
			description: 'The station (or any station) answered lately',
			defaultStyle: { bgcolor: combineRgb(0, 153, 0), color: combineRgb(255, 255, 255) },
			options: [stationOption],
			callback: (feedback) => instance.table.anyOnline(pattern(feedback.options), Date.now()),
		},
	}
}

module.exports = { feedbackDefinitions }
