// The real palisar program, built by the test command, on the PortMidi test
// double, as the project's end-to-end tests start it: its own settings
// file, private runtime and config directories, the double's input and
// control FIFOs, its debug log on a file. Its alert window is found and
// clicked from outside with xdotool, as a user clicks it.

const { spawn, execFileSync } = require('node:child_process')
const dgram = require('node:dgram')
const fs = require('node:fs')
const os = require('node:os')
const path = require('node:path')
const { waitFor } = require('./wait')

/** What the e2e tests need from outside themselves, or why they cannot run. */
function missingForPalisar() {
	if (!process.env.PALISAR_EXE) return 'PALISAR_EXE is not set: run the tests through ctest'
	if (!process.env.PALISAR_FAKE_MIDI_DIR) return 'PALISAR_FAKE_MIDI_DIR is not set: run the tests through ctest'
	if (!process.env.DISPLAY) return 'no X display: run the tests under scripts/with-x.sh'
	try {
		execFileSync('xdotool', ['version'], { stdio: 'ignore' })
	} catch {
		return 'xdotool is not installed'
	}
	return null
}

/**
 * `count` different UDP ports on the loopback address that nobody holds
 * just now: all are held until all are picked, so no two are the same.
 */
async function freePorts(count) {
	const sockets = []
	for (let i = 0; i < count; i++) {
		const socket = dgram.createSocket('udp4')
		await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve))
		sockets.push(socket)
	}
	const ports = sockets.map((s) => s.address().port)
	for (const socket of sockets) await new Promise((resolve) => socket.close(resolve))
	return ports
}

async function freePort() {
	return (await freePorts(1))[0]
}

function xdotool(args) {
	return execFileSync('xdotool', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
}

class Palisar {
	constructor(settings) {
		this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'palisar-companion-'))
		for (const name of ['runtime', 'config']) fs.mkdirSync(path.join(this.dir, name), { mode: 0o700 })
		this.logPath = path.join(this.dir, 'palisar.log')
		const settingsPath = path.join(this.dir, 'palisar.ini')
		fs.writeFileSync(settingsPath, settings)
		const input = path.join(this.dir, 'midi-in')
		const control = path.join(this.dir, 'midi-control')
		execFileSync('mkfifo', [input, control])
		// Held open read-write by the test, so that the double never sees
		// the end of either file.
		this.input = fs.openSync(input, fs.constants.O_RDWR | fs.constants.O_NONBLOCK)
		this.control = fs.openSync(control, fs.constants.O_RDWR | fs.constants.O_NONBLOCK)
		const log = fs.openSync(this.logPath, 'w')
		this.process = spawn(process.env.PALISAR_EXE, [settingsPath], {
			cwd: this.dir,
			stdio: ['ignore', log, log],
			env: {
				...process.env,
				LD_LIBRARY_PATH: process.env.PALISAR_FAKE_MIDI_DIR,
				PALISAR_FAKE_MIDI_DEVICES: 'in:Palisar Test In',
				PALISAR_FAKE_MIDI_INPUT: input,
				PALISAR_FAKE_MIDI_CONTROL: control,
				PALISAR_LOG: 'debug',
				XDG_RUNTIME_DIR: path.join(this.dir, 'runtime'),
				XDG_CONFIG_HOME: path.join(this.dir, 'config'),
			},
		})
		fs.closeSync(log)
		this.exited = new Promise((resolve) => this.process.once('exit', (code, signal) => resolve({ code, signal })))
	}

	log() {
		return fs.readFileSync(this.logPath, 'utf8')
	}

	waitForLog(text) {
		return waitFor(`palisar log line: ${text}`, () => this.log().includes(text), () => this.log())
	}

	/** Writes MIDI bytes to the program's input port. */
	send(bytes) {
		fs.writeSync(this.input, Buffer.from(bytes))
	}

	/**
	 * The program's alert window while it is mapped: the largest window of
	 * its process that is on screen (the tray icon is the other one).
	 */
	alertWindow() {
		let ids
		try {
			ids = xdotool(['search', '--onlyvisible', '--pid', String(this.process.pid)]).split(/\s+/).filter(Boolean)
		} catch {
			return null // xdotool exits 1 when nothing matches
		}
		let best = null
		for (const id of ids) {
			let shell
			try {
				shell = xdotool(['getwindowgeometry', '--shell', id])
			} catch {
				continue // gone in between
			}
			const get = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, 'm').exec(shell)?.[1] ?? 0)
			const window = { id, x: get('X'), y: get('Y'), width: get('WIDTH'), height: get('HEIGHT') }
			if (window.width > 64 && window.height > 64 && (!best || window.width * window.height > best.width * best.height)) best = window
		}
		return best
	}

	/**
	 * A left click in the middle of the alert window, as someone in front
	 * of it clicks; false when there is no window to click.
	 */
	clickAlert() {
		const window = this.alertWindow()
		if (!window) return false
		xdotool(['mousemove', String(window.x + Math.floor(window.width / 2)), String(window.y + Math.floor(window.height / 2)), 'click', '1'])
		return true
	}

	async stop() {
		if (this.input === null) return
		if (this.process.exitCode === null && this.process.signalCode === null) this.process.kill('SIGTERM')
		await this.exited
		fs.closeSync(this.input)
		this.input = null
		fs.closeSync(this.control)
		fs.rmSync(this.dir, { recursive: true, force: true })
	}
}

/** Palisar's alert message: F0 7D 50 4C id command colour text F7. */
function alertSysEx(id, command, colour, text = '') {
	return [0xf0, 0x7d, 0x50, 0x4c, id, command.charCodeAt(0), colour.charCodeAt(0), ...Buffer.from(text, 'latin1'), 0xf7]
}

module.exports = { Palisar, freePort, freePorts, missingForPalisar, alertSysEx }
