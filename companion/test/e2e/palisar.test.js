// The module driving the real palisar on the PortMidi test double, under
// the test's X server: buttons pressed through the module's action
// callbacks, as Companion presses them, and what the module then sees of
// the station (variables, feedbacks) as its alert shows, is acknowledged
// by a click on the window, and goes.

const test = require('node:test')
const assert = require('node:assert/strict')
const { CompanionHost } = require('../support/host')
const { Palisar, freePorts, missingForPalisar, alertSysEx } = require('../support/palisar')
const { waitFor } = require('../support/wait')

const missing = missingForPalisar() ?? false
const show = (options) => ({ id: 1, colour: 'R', text: '', seconds: 0, blink: 'default', display: 'default', station: '', ...options })

// One station, FOH, whose OscFeedback is the module's port, and a module
// connection to it.
async function station(t, { settings = '', config = {} } = {}) {
	const [oscPort, feedbackPort] = await freePorts(2)
	const palisar = new Palisar(
		`MidiInPort=Palisar Test In\nOscPort=${oscPort}\nStation=FOH\nOscFeedback=127.0.0.1:${feedbackPort}\n${settings}`
	)
	const host = new CompanionHost()
	t.after(async () => {
		await host.stop()
		await palisar.stop()
	})
	await palisar.waitForLog(`OSC listening on 127.0.0.1 port ${oscPort}`)
	await host.start({ host: '127.0.0.1', port: oscPort, feedbackPort, feedbackGroup: '', stations: '', pollSeconds: 0.5, ...config })
	const detail = () => `${palisar.log()}\nmodule: ${host.output}\n${JSON.stringify([...host.variables])}`
	return { palisar, host, detail }
}

async function press(host, action, options) {
	const result = await host.runAction(action, options)
	assert.equal(result.success, true, `${action}: ${result.errorMessage}`)
}

test('a station shows, is acknowledged with a click, hides: the buttons follow', { skip: missing }, async (t) => {
	const { palisar, host, detail } = await station(t, { settings: 'AckHides=1\n' })
	await host.addFeedback('shown-foh', 'shown', { id: 3, station: 'FOH' })
	await host.addFeedback('shown-any', 'shown', { id: 3, station: '' })
	await host.addFeedback('shown-stage', 'shown', { id: 3, station: 'Stage*' })
	await host.addFeedback('acked-foh', 'acknowledged', { id: 3, station: 'FOH' })
	await host.addFeedback('acked-stage', 'acknowledged', { id: 3, station: 'Stage' })
	await host.addFeedback('online', 'online', { station: 'FOH' })
	await host.told('FOH online', { feedbacks: { online: true }, variables: { stations_online: 1, station_FOH_state: 'hidden' } }, detail)

	await press(host, 'show', show({ id: 3, colour: 'red', text: 'Stand by, $(palisar:stations_online_names)', blink: '2' }))
	await host.told(
		'shown at FOH',
		{
			feedbacks: { 'shown-foh': true, 'shown-any': true, 'shown-stage': false },
			variables: { station_FOH_id: 3, station_FOH_colour: 'red', station_FOH_text: 'Stand by, FOH' },
		},
		detail
	)
	await waitFor('the alert window on screen', () => palisar.alertWindow() !== null, detail)

	// A click on a window the X server has only just placed may land where
	// it was a moment before: clicked again, where it is now, until taken.
	let clicked = 0
	await waitFor(
		'acknowledged at FOH',
		() => {
			if (host.feedbackValues.get('acked-foh') === true) return true
			if (clicked++ % 50 === 0) palisar.clickAlert()
			return false
		},
		detail
	)
	// AckHides: the acknowledged alert goes, and the buttons say so.
	await host.told(
		'acknowledged and hidden',
		{
			feedbacks: { 'acked-foh': true, 'acked-stage': false, 'shown-foh': false },
			variables: { last_ack_station: 'FOH', last_ack_id: 3, station_FOH_state: 'hidden' },
		},
		detail
	)
	assert.match(host.variable('last_ack_time'), /^\d\d:\d\d:\d\d$/)
	await waitFor('the alert window gone', () => palisar.alertWindow() === null, detail)

	// Shown again, it waits for a new acknowledgement; hidden from the button.
	await press(host, 'show', show({ id: 3, colour: 'G', text: 'Again' }))
	await host.told('shown again', { feedbacks: { 'shown-foh': true, 'acked-foh': false }, variables: { station_FOH_text: 'Again' } }, detail)
	await press(host, 'hide', { id: 3, station: '' })
	await host.told('hidden from the button', { feedbacks: { 'shown-foh': false } }, detail)
})

test('toggle, a timed show and what comes in over MIDI all reach the variables', { skip: missing }, async (t) => {
	const { palisar, host, detail } = await station(t)
	await waitFor('FOH online', () => host.variable('station_FOH_online') === true, detail)
	await press(host, 'toggle', show({ id: 4, colour: 'B', text: 'Toggle' }))
	await waitFor('toggled on', () => host.variable('station_FOH_id') === 4 && host.variable('station_FOH_state') === 'shown', detail)
	await press(host, 'toggle', show({ id: 4, colour: 'B', text: 'Toggle' }))
	await waitFor('toggled off', () => host.variable('station_FOH_state') === 'hidden', detail)

	await press(host, 'timed', show({ id: 5, colour: 'yellow', text: 'Brief', seconds: 0.5 }))
	await waitFor('the timed show', () => host.variable('station_FOH_id') === 5, detail)
	await waitFor('gone by itself', () => host.variable('station_FOH_state') === 'hidden', detail)

	// The screen is the station's, whatever raised the alert.
	palisar.send(alertSysEx(6, 'S', 'O', 'From the desk'))
	await host.told('the MIDI alert', { variables: { station_FOH_text: 'From the desk', station_FOH_colour: 'orange' } }, detail)
	await press(host, 'clear', { station: '' })
	await waitFor('cleared', () => host.variable('station_FOH_state') === 'hidden', detail)

	// A colour of the house's own is told as it is shown.
	await press(host, 'show', show({ id: 7, colour: '#ff8800', text: 'House' }))
	await host.told('the house colour', { variables: { station_FOH_text: 'House', station_FOH_colour: '#FF8800' } }, detail)
	await press(host, 'clear', { station: 'FOH' })
	await waitFor('cleared again', () => host.variable('station_FOH_state') === 'hidden', detail)
	await waitFor('the alert window gone', () => palisar.alertWindow() === null, detail)
})

test("a button for other stations leaves this one alone; the connection's pattern picks them", { skip: missing }, async (t) => {
	const { palisar, host, detail } = await station(t)
	await waitFor('FOH online', () => host.variable('station_FOH_online') === true, detail)
	await press(host, 'show', show({ id: 7, station: 'Stage*' }))
	// Datagrams from one socket are taken in order: had alert 7 come up,
	// this one would be ignored while it is shown.
	await press(host, 'show', show({ id: 8, station: '{FOH,Desk}' }))
	await waitFor('alert 8 at FOH', () => host.variable('station_FOH_id') === 8, detail)
	await press(host, 'hide', { id: 8, station: 'F?H' })
	await waitFor('hidden', () => host.variable('station_FOH_state') === 'hidden', detail)

	// A connection for the stage: FOH is neither sent to nor followed,
	// unless a button names it.
	await host.updateConfig({ ...host.config, stations: 'Stage*' })
	await waitFor('FOH no longer followed', () => host.variable('station_FOH_state') === undefined, detail)
	await press(host, 'show', show({ id: 9 }))
	await press(host, 'show', show({ id: 10, station: 'FOH' }))
	await palisar.waitForLog('OSC alert: S 10')
	assert.doesNotMatch(palisar.log(), /OSC alert: S 9/)
	await waitFor('the alert window on screen', () => palisar.alertWindow() !== null, detail)
	assert.equal(host.variable('station_FOH_state'), undefined)
})

test("a long text stays whole through the station's answers to the module's queries", { skip: missing }, async (t) => {
	const { palisar, host, detail } = await station(t)
	await host.told('FOH online', { variables: { station_FOH_online: true } }, detail)
	const text = 'Ü'.repeat(240) // 480 bytes of UTF-8: more than a short query's answer holds
	await press(host, 'show', show({ id: 9, text }))
	await host.told('the long text', { variables: { station_FOH_text: text } }, detail)
	// The module asks every half second; three more rounds of answers.
	const asked = (palisar.log().match(/OSC query/g) ?? []).length
	await waitFor('three more rounds', () => (palisar.log().match(/OSC query/g) ?? []).length > asked + 30, detail)
	await host.told('the long text still whole', { variables: { station_FOH_text: text } }, detail)
})

test('a station that stops answering goes offline', { skip: missing }, async (t) => {
	const { palisar, host, detail } = await station(t)
	await host.addFeedback('online', 'online', { station: '' })
	await waitFor('FOH online', () => host.feedbackValues.get('online') === true, detail)
	await palisar.stop()
	await host.told('FOH offline', { feedbacks: { online: false }, variables: { station_FOH_online: false, stations_online: 0 } }, detail)
	await waitFor('the status', () => host.status?.status === 'disconnected', detail)
})
