// Companion's side of a module connection, enough to drive the module as
// Companion does: the module runs as Companion runs it, in a child process
// of its own started from the manifest's entry point, and this host speaks
// the module API's IPC protocol with it (register, init, executeAction,
// updateFeedbacks...). What the module hands Companion (definitions,
// variable values, feedback values, status, log lines) is kept here for the
// tests to read.

const { fork } = require('node:child_process')
const path = require('node:path')
const EJSON = require('ejson')
const { waitFor } = require('./wait')

const MODULE_DIR = path.resolve(__dirname, '../..')
const MANIFEST = path.join(MODULE_DIR, 'companion/manifest.json')
const ENTRY = path.resolve(path.dirname(MANIFEST), require(MANIFEST).runtime.entrypoint)

class CompanionHost {
	label
	actions = new Map()
	feedbacks = new Map()
	variables = new Map()
	variableDefinitions = []
	presets = []
	feedbackValues = new Map()
	status = null
	logs = []
	#child = null
	#nextCallback = 1
	#pending = new Map()
	#feedbackInstances = new Map()

	constructor(label = 'palisar') {
		this.label = label
	}

	/** Starts the module and initialises it with `config`, as for a new connection. */
	async start(config) {
		this.config = config
		this.#child = fork(ENTRY, [], {
			env: {
				...process.env,
				MODULE_MANIFEST: MANIFEST,
				CONNECTION_ID: 'palisar-test',
				VERIFICATION_TOKEN: 'token',
			},
			stdio: ['ignore', 'pipe', 'pipe', 'ipc'],
		})
		this.output = ''
		for (const stream of [this.#child.stdout, this.#child.stderr]) stream.on('data', (d) => (this.output += d))
		this.exited = new Promise((resolve) => this.#child.once('exit', resolve))
		this.#child.on('message', (msg) => this.#received(msg))
		await waitFor('the module registers', () => this.registered, () => this.output)
		return this.call('init', { label: this.label, isFirstInit: false, config, secrets: {}, lastUpgradeIndex: -1, feedbacks: {}, actions: {} })
	}

	async stop() {
		if (!this.#child) return
		if (this.#child.exitCode === null) {
			await this.call('destroy', {}).catch(() => undefined)
			this.#child.kill()
			await this.exited
		}
		this.#child = null
	}

	/** A call into the module, resolved with its answer. */
	call(name, msg) {
		const callbackId = this.#nextCallback++
		return new Promise((resolve, reject) => {
			this.#pending.set(callbackId, { resolve, reject })
			this.#child.send({ direction: 'call', name, payload: EJSON.stringify(msg), callbackId })
		})
	}

	async updateConfig(config) {
		this.config = config
		return this.call('updateConfigAndLabel', { label: this.label, config, secrets: {} })
	}

	/**
	 * Presses a button with this action on it. Options whose field takes
	 * variables are parsed first, as Companion parses them.
	 */
	async runAction(actionId, options, controlId = 'bank:1-1') {
		const definition = this.actions.get(actionId)
		if (!definition) throw new Error(`the module has no action ${actionId}`)
		const parsed = this.#parseOptions(definition.options, options)
		return this.call('executeAction', {
			action: { id: `action-${this.#nextCallback}`, actionId, controlId, options: parsed, disabled: false, upgradeIndex: null },
			surfaceId: undefined,
		})
	}

	/** Puts a feedback on a button; its value is then in feedbackValues under `id`. */
	async addFeedback(id, feedbackId, options, controlId = `bank:${id}`) {
		const definition = this.feedbacks.get(feedbackId)
		if (!definition) throw new Error(`the module has no feedback ${feedbackId}`)
		const instance = {
			id,
			feedbackId,
			controlId,
			options: this.#parseOptions(definition.options, options),
			disabled: false,
			upgradeIndex: null,
			isInverted: false,
		}
		this.#feedbackInstances.set(id, instance)
		return this.call('updateFeedbacks', { feedbacks: { [id]: instance } })
	}

	// Companion parses $(connection:variable) in the fields that take
	// variables; this host knows only the module's own.
	#parseOptions(fields, options) {
		const parsed = { ...options }
		for (const field of fields)
			if (field.useVariables && typeof parsed[field.id] === 'string')
				parsed[field.id] = parsed[field.id].replace(/\$\(([^:$)]+):([^)$]+)\)/g, (_, label, name) =>
					label === this.label ? String(this.variables.get(name) ?? '') : ''
				)
		return parsed
	}

	#received(msg) {
		if (msg.direction === 'response') {
			const pending = this.#pending.get(msg.callbackId)
			this.#pending.delete(msg.callbackId)
			const payload = msg.payload ? EJSON.parse(msg.payload) : undefined
			if (!pending) return
			if (msg.success) pending.resolve(payload)
			else pending.reject(new Error(payload?.message ?? String(payload)))
			return
		}
		const payload = msg.payload ? EJSON.parse(msg.payload) : undefined
		const answer = (result) => {
			if (msg.callbackId)
				this.#child.send({ direction: 'response', callbackId: msg.callbackId, success: true, payload: EJSON.stringify(result) })
		}
		switch (msg.name) {
			case 'register':
				this.registered = payload
				return answer({})
			case 'setActionDefinitions':
				this.actions = new Map(payload.actions.map((a) => [a.id, a]))
				return
			case 'setFeedbackDefinitions':
				this.feedbacks = new Map(payload.feedbacks.map((f) => [f.id, f]))
				return
			case 'setVariableDefinitions':
				this.variableDefinitions = payload.variables
				for (const { id, value } of payload.newValues ?? []) this.#setVariable(id, value)
				return
			case 'setVariableValues':
				for (const { id, value } of payload.newValues) this.#setVariable(id, value)
				return
			case 'setPresetDefinitions':
				this.presets = payload.presets
				return
			case 'updateFeedbackValues':
				for (const { id, value } of payload.values) this.feedbackValues.set(id, value)
				return
			case 'set-status':
				this.status = payload
				return
			case 'log-message':
				this.logs.push(payload)
				return
			default:
				return answer(undefined)
		}
	}

	#setVariable(id, value) {
		if (value === undefined) this.variables.delete(id)
		else this.variables.set(id, value)
	}

	variable(id) {
		return this.variables.get(id)
	}

	/**
	 * Waits until the module has told Companion all of `expected`:
	 * { variables: { id: value }, feedbacks: { instance: value } }. The
	 * module hands over variables and feedback values in separate messages,
	 * so a test waits for everything it looks at, never for one and then
	 * looks at another.
	 */
	async told(what, expected, detail) {
		const wrong = () => {
			const out = []
			for (const [id, value] of Object.entries(expected.variables ?? {}))
				if (this.variables.get(id) !== value) out.push(`variable ${id} is ${JSON.stringify(this.variables.get(id))}, not ${JSON.stringify(value)}`)
			for (const [id, value] of Object.entries(expected.feedbacks ?? {}))
				if (this.feedbackValues.get(id) !== value) out.push(`feedback ${id} is ${JSON.stringify(this.feedbackValues.get(id))}, not ${JSON.stringify(value)}`)
			return out
		}
		await waitFor(what, () => wrong().length === 0, () => `${wrong().join('\n')}${detail ? `\n${detail()}` : ''}`)
	}
}

module.exports = { CompanionHost, MODULE_DIR }
