// The grammar checker bundle: the linter that runs in a web worker and the
// checker's WebAssembly build inlined in the script.
export { WorkerLinter } from 'harper.js';
export { binaryInlined } from 'harper.js/binaryInlined';
