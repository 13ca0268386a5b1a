// The table of stations the module builds from what they say.

const test = require('node:test')
const assert = require('node:assert/strict')
const { StationTable } = require('../../src/stations')
const { validateManifest } = require('@companion-module/base')

const state = (station, id, shown, colour = shown ? 'red' : '', text = '') => ({ kind: 'state', station, id, shown, colour, text })
const ack = (station, id) => ({ kind: 'ack', station, id })

test('an acknowledgement lasts until the alert is shown again, and is kept after the alert goes', () => {
	const table = new StationTable()
	table.receive(state('FOH', 1, true), '10.0.0.1', 0)
	table.receive(ack('FOH', 1), '10.0.0.1', 5)
	assert.deepEqual(table.lastAck, { station: 'FOH', id: 1, time: 5 })
	table.receive(state('FOH', 1, false), '10.0.0.1', 6) // AckHides took it away
	assert.equal(table.acknowledged('FOH', 1), true)
	assert.equal(table.acknowledged('', 1), true)
	assert.equal(table.acknowledged('Stage', 1), false)
	assert.equal(table.acknowledged('FOH', 2), false)
	// The same state again (an answer to a query) is no new show.
	table.receive(state('FOH', 1, false), '10.0.0.1', 7)
	assert.equal(table.acknowledged('FOH', 1), true)
	const changed = table.receive(state('FOH', 1, true), '10.0.0.1', 8)
	assert.deepEqual(changed, { stations: false, states: true, acks: true })
	assert.equal(table.acknowledged('FOH', 1), false)
})

test('a station that says hello has just started: nothing shown, nothing acknowledged', () => {
	const table = new StationTable()
	table.receive(state('FOH', 4, true), '10.0.0.1', 0)
	table.receive(ack('FOH', 4), '10.0.0.1', 1)
	table.receive({ kind: 'hello', station: 'FOH', version: '1.0' }, '10.0.0.1', 2)
	assert.equal(table.shows('FOH', 4), false)
	assert.equal(table.acknowledged('FOH', 4), false)
})

test('stations without a name are told apart by their address', () => {
	const table = new StationTable()
	table.receive(state('', 1, true), '10.0.0.1', 0)
	table.receive(state('', 2, true), '10.0.0.2', 0)
	table.receive(state('FOH', 3, true), '10.0.0.2', 0)
	assert.deepEqual(
		table.all().map((s) => s.key),
		['@10.0.0.1', '@10.0.0.2', 'FOH']
	)
	assert.equal(table.shows('', 2), true)
	assert.equal(table.shows('@10.0.0.1', 1), true)
	assert.equal(table.shows('*', 1), false) // a pattern picks named stations only
})

test('a station is online while it was heard within the time, and never goes offline without one', () => {
	const table = new StationTable({ onlineMs: 1000 })
	table.receive(state('FOH', -1, false), '10.0.0.1', 0)
	const foh = table.get('FOH')
	assert.equal(table.online(foh, 1000), true)
	assert.equal(table.online(foh, 1001), false)
	assert.equal(table.anyOnline('F*', 500), true)
	assert.equal(table.anyOnline('Stage', 500), false)
	assert.equal(new StationTable().online(foh, 1e12), true)
})

test('the table takes a fixed number of stations; a flood of names costs nothing more', () => {
	const table = new StationTable({ limit: 3 })
	for (let i = 0; i < 1000; i++) table.receive(state(`Forged${i}`, 1, true), '10.0.0.9', i)
	assert.equal(table.all().length, 3)
	assert.equal(table.refused, 997)
	// Those it has still count.
	assert.notEqual(table.receive(ack('Forged2', 1), '10.0.0.9', 2000), null)
	assert.equal(table.lastAck.station, 'Forged2')
})

test("the module's manifest is one Companion takes", () => {
	assert.doesNotThrow(() => validateManifest(require('../../companion/manifest.json'), false))
})
