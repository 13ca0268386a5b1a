// The module's entry point, which Companion starts in a process of its own.
const { runEntrypoint } = require('@companion-module/base')
const { PalisarInstance } = require('./instance')
const UpgradeScripts = require('./upgrades')

runEntrypoint(PalisarInstance, UpgradeScripts)
