// Waits on a condition, never for a fixed time: the machines that run these
// tests are shared and slow at times. PALISAR_TEST_TIME_SCALE stretches the
// limit as it does every other wait in the project's tests.

const { setTimeout: sleep } = require('node:timers/promises')

function timeScale() {
	const scale = Number.parseInt(process.env.PALISAR_TEST_TIME_SCALE ?? '1', 10)
	return Number.isInteger(scale) && scale > 0 ? scale : 1
}

/**
 * Resolves once `predicate()` is true; rejects after `seconds` (stretched),
 * saying what was waited for and, when given, what `detail()` tells.
 */
async function waitFor(what, predicate, detail, seconds = 20) {
	const deadline = Date.now() + seconds * 1000 * timeScale()
	for (;;) {
		if (await predicate()) return
		if (Date.now() > deadline) {
			const more = detail ? `\n${detail()}` : ''
			throw new Error(`timed out waiting for: ${what}${more}`)
		}
		await sleep(20)
	}
}

module.exports = { waitFor, timeScale }
