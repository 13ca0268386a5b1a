// Changes to saved buttons and settings between versions of the module:
// none yet, the first version being the one in use.
module.exports = []
