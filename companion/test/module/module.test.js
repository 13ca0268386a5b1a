// The module as Companion runs it (its own process, the IPC host API), with
// stand-in stations on the loopback address: what each button sends, what
// the stations' word makes of variables and feedbacks, and how it stands
// up to datagrams that are not a station's word.

const test = require('node:test')
const assert = require('node:assert/strict')
const dgram = require('node:dgram')
const { CompanionHost } = require('../support/host')
const { FakeStation } = require('../support/station')
const { freePort } = require('../support/palisar')
const { waitFor } = require('../support/wait')

const show = (options) => ({ id: 1, colour: 'R', text: '', seconds: 0, blink: 'default', display: 'default', station: '', ...options })

// A connection with its stand-in stations, stopped at the end of the test.
async function connect(t, { stations = 1, config = {} } = {}) {
	const fakes = []
	for (let i = 0; i < stations; i++) fakes.push(await new FakeStation().open())
	const feedbackPort = await freePort()
	const host = new CompanionHost()
	t.after(async () => {
		await host.stop()
		for (const fake of fakes) await fake.close()
	})
	await host.start({
		host: fakes.map((f) => `127.0.0.1:${f.port}`).join(', '),
		port: 9000,
		feedbackPort,
		feedbackGroup: '',
		stations: '',
		pollSeconds: 0,
		...config,
	})
	// A connection asks what the stations show as it starts.
	if (!config.host)
		for (const fake of fakes) {
			await waitFor('the first query', () => fake.received.length > 0)
			assert.deepEqual(fake.received.shift(), { address: config.stations ? `/palisar/${config.stations}/query` : '/palisar/query', args: [] })
		}
	return { host, fakes, feedbackPort }
}

test('each button sends its message, as Palisar reads it, to every host of the connection', async (t) => {
	const { host, fakes } = await connect(t, { stations: 2 })
	const cases = [
		['show', show({ id: 3, colour: 'green', text: 'Go ü', blink: '2' }), '/palisar/show', [3, 'G', 'Go ü', 'blink', 2]],
		['toggle', show({ id: 4, station: 'FOH', display: 'all' }), '/palisar/FOH/toggle', [4, 'R', '', 'display', 'all']],
		['timed', show({ id: 5, colour: '#00ff00', seconds: 2.5 }), '/palisar/flash', [5, '#00FF00', '', 'seconds', 2.5]],
		['timed', show({ id: 6, seconds: 0 }), '/palisar/flash', [6, 'R', '']], // the station's SplashDuration
		['hide', { id: 3, station: '{FOH,Stage}' }, '/palisar/{FOH,Stage}/hide', [3]],
		['query', { station: '' }, '/palisar/query', []],
	]
	for (const [action, options, address, args] of cases) {
		assert.equal((await host.runAction(action, options)).success, true, action)
		for (const fake of fakes) {
			await waitFor(`${address} at ${fake.port}`, () => fake.received.length > 0)
			assert.deepEqual(fake.received.shift(), { address, args }, `${action} ${JSON.stringify(options)}`)
		}
	}
})

test('a button out of range fails with the reason and sends nothing', async (t) => {
	const { host, fakes } = await connect(t)
	const result = await host.runAction('show', show({ id: 500 }))
	assert.equal(result.success, false)
	assert.match(result.errorMessage, /ID 500 is not from 0 to 127/)
	assert.equal((await host.runAction('show', show({ station: 'a b' }))).success, false)
	// The next good one is the first to arrive.
	await host.runAction('hide', { id: 2, station: '' })
	await waitFor('the hide', () => fakes[0].received.length > 0)
	assert.deepEqual(fakes[0].received, [{ address: '/palisar/hide', args: [2] }])
})

test("the text takes Companion's variables", async (t) => {
	const { host, fakes, feedbackPort } = await connect(t)
	await fakes[0].state(feedbackPort, 'FOH', -1, false)
	await waitFor('FOH known', () => host.variable('stations_online_names') === 'FOH')
	await host.runAction('show', show({ text: 'On: $(palisar:stations_online_names)' }))
	await waitFor('the show', () => fakes[0].received.length > 0)
	assert.equal(fakes[0].received[0].args[2], 'On: FOH')
})

test("the stations' word becomes variables, feedbacks and presets", async (t) => {
	const { host, fakes, feedbackPort } = await connect(t)
	const fake = fakes[0]
	await host.addFeedback('shown-foh', 'shown', { id: 3, station: 'FOH' })
	await host.addFeedback('shown-any', 'shown', { id: 3, station: '' })
	await host.addFeedback('shown-stage', 'shown', { id: 3, station: 'Stage*' })
	await host.addFeedback('acked-foh', 'acknowledged', { id: 3, station: 'FOH' })
	await host.addFeedback('acked-stage', 'acknowledged', { id: 3, station: 'Stage*' })
	await host.addFeedback('online', 'online', { station: 'F*' })
	await host.told('the first feedback values', {
		feedbacks: { 'shown-foh': false, 'shown-any': false, 'shown-stage': false, 'acked-foh': false, 'acked-stage': false, online: false },
	})

	await fake.state(feedbackPort, 'FOH', 3, true, 'red', 'Stand by $(x) ü')
	await host.told('shown at FOH', {
		feedbacks: { 'shown-foh': true, 'shown-any': true, 'shown-stage': false, online: true },
		variables: {
			station_FOH_state: 'shown',
			station_FOH_id: 3,
			station_FOH_colour: 'red',
			station_FOH_text: 'Stand by $(x) ü', // text from the network is never parsed
			station_FOH_online: true,
			stations_online: 1,
		},
	})
	assert.ok(host.presets.some((p) => p.id === 'station_FOH_standby' && p.category === 'Station FOH'))
	assert.ok(host.presets.some((p) => p.id === 'all_go'))
	await waitFor('the status', () => host.status?.status === 'ok')
	assert.deepEqual(host.status, { status: 'ok', message: '1 station online' })

	await fake.ack(feedbackPort, 'FOH', 3)
	await host.told('acknowledged at FOH', {
		feedbacks: { 'acked-foh': true, 'acked-stage': false },
		variables: { last_ack_station: 'FOH', last_ack_id: 3 },
	})
	assert.match(host.variable('last_ack_time'), /^\d\d:\d\d:\d\d$/)

	// The acknowledgement outlives the alert, until the alert is shown anew.
	await fake.state(feedbackPort, 'FOH', 3, false)
	await host.told('hidden at FOH', { feedbacks: { 'shown-foh': false, 'acked-foh': true }, variables: { station_FOH_state: 'hidden' } })
	await fake.state(feedbackPort, 'FOH', 3, true, 'red', 'again')
	await host.told('a new show is not acknowledged', { feedbacks: { 'shown-foh': true, 'acked-foh': false } })
})

test('"Hide whatever is shown" hides the alerts the stations say they show', async (t) => {
	const { host, fakes, feedbackPort } = await connect(t)
	const fake = fakes[0]
	await fake.state(feedbackPort, 'FOH', 3, true, 'red')
	await fake.state(feedbackPort, 'StageL', 5, true, 'red')
	await fake.state(feedbackPort, 'StageR', 5, true, 'red')
	await fake.state(feedbackPort, 'Desk', 7, false)
	await waitFor('four stations', () => host.variable('stations_online') === 4)
	await host.runAction('clear', { station: 'Stage*' })
	await host.runAction('clear', { station: '' })
	await waitFor('three hides', () => fake.received.length === 3)
	assert.deepEqual(fake.received, [
		{ address: '/palisar/Stage*/hide', args: [5] },
		{ address: '/palisar/hide', args: [3] },
		{ address: '/palisar/hide', args: [5] },
	])
})

test("stations outside the connection's pattern are not followed, and are not asked", async (t) => {
	const { host, fakes, feedbackPort } = await connect(t, { config: { stations: 'Stage*', pollSeconds: 60 } })
	const fake = fakes[0]
	await fake.state(feedbackPort, 'FOH', 1, true, 'red')
	await fake.state(feedbackPort, '', 1, true, 'red')
	await fake.state(feedbackPort, 'StageL', 2, true, 'green')
	await waitFor('StageL', () => host.variable('station_StageL_id') === 2)
	assert.equal(host.variable('stations_online'), 1)
	assert.equal(host.variable('station_FOH_id'), undefined)
})

test('datagrams that are not a station reply change nothing and are told at most once a minute', async (t) => {
	const { host, fakes, feedbackPort } = await connect(t)
	const fake = fakes[0]
	const garbage = [
		Buffer.from('hello'),
		Buffer.alloc(9000, 0x2f),
		Buffer.concat([Buffer.from('#bundle\0'), Buffer.alloc(8)]),
		Buffer.from('/palisar/state\0\0,sisss\0\0\0FOH\0'), // cut short
	]
	for (let i = 0; i < 50; i++) await fake.sendTo(feedbackPort, garbage[i % garbage.length])
	await fake.sendTo(feedbackPort, '/palisar/state', [
		['s', 'FOH\u0007'],
		['i', 1],
		['s', 'shown'],
		['s', 'red'],
		['s', ''],
	])
	await waitFor('the good ack', async () => {
		await fake.ack(feedbackPort, 'FOH', 9)
		return host.variable('last_ack_id') === 9
	})
	assert.equal(host.variable('stations_online'), 1)
	const told = host.logs.filter((l) => l.message.startsWith('ignored'))
	assert.equal(told.length, 1, JSON.stringify(told))
	assert.match(told[0].message, /^ignored 1 datagram; the last: not an OSC message from 127\.0\.0\.1:\d+$/)
})

test('a flood of forged station names fills the table once and the module goes on', async (t) => {
	const { host, fakes, feedbackPort } = await connect(t)
	const fake = fakes[0]
	await fake.state(feedbackPort, 'Forged0', 1, true, 'red')
	await waitFor('the first station', () => host.variable('stations_online') === 1)
	for (let i = 1; i < 200; i++) await fake.state(feedbackPort, `Forged${i}`, 1, true, 'red', 'x'.repeat(900))
	// UDP may drop some of a flood; the ack is sent until it is through.
	await waitFor('the ack after the flood', async () => {
		await fake.ack(feedbackPort, 'Forged0', 4)
		return host.variable('last_ack_id') === 4
	})
	await waitFor('all the table holds', () => host.variable('stations_online') === 64)
	assert.equal(host.variableDefinitions.length, 5 + 64 * 5)
	assert.equal(host.variable('station_Forged64_id'), undefined)
})

test('with its feedback port taken, the module still sends, and takes the answers to what it sent', async (t) => {
	const taken = dgram.createSocket('udp4')
	await new Promise((resolve) => taken.bind(0, resolve))
	t.after(() => taken.close())
	const { host, fakes } = await connect(t, { config: { feedbackPort: taken.address().port } })
	assert.equal(host.status.status, 'unknown_warning')
	assert.match(host.logs.map((l) => l.message).join('\n'), /cannot listen on UDP port \d+/)
	// A station answers to the address a message came from.
	const fake = fakes[0]
	let from = null
	fake.socket.on('message', (_, rinfo) => (from = rinfo))
	await host.runAction('show', show({ id: 2 }))
	await waitFor('the show', () => from !== null)
	await fake.state(from.port, 'FOH', 2, true, 'red')
	await waitFor('the answer taken', () => host.variable('station_FOH_id') === 2)
})

test('settings that cannot be used say so in the status', async (t) => {
	const { host } = await connect(t, { config: { host: 'not a host!' } })
	assert.equal(host.status.status, 'bad_config')
	assert.match(host.status.message, /host "host!"/)
	const result = await host.runAction('show', show({}))
	assert.equal(result.success, false)
})
