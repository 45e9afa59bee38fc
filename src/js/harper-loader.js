// The grammar checker's loader. Nothing is fetched at start-up: the bundle
// (the checker's worker and its inlined WebAssembly build) is imported, the
// linter created and set up when the first check awaits harperGrammarReady;
// later checks reuse the same linter.
(() => {
  'use strict';

  const BUNDLE_URL = new URL('vendor/harper.bundle.mjs', document.baseURI).href;
  let loading = null;

  async function loadHarperChecker() {
    const { WorkerLinter, binaryInlined } = await import(BUNDLE_URL);
    const linter = new WorkerLinter({ binary: binaryInlined });
    await linter.setup();
    return Object.freeze({ lint: (text) => linter.lint(text) });
  }

  // A promise-like value that starts the load only when first awaited.
  const harperGrammarReady = Object.freeze({
    then(onFulfilled, onRejected) {
      if (!loading) loading = loadHarperChecker();
      return loading.then(onFulfilled, onRejected);
    },
  });

  Object.assign(window, { harperGrammarReady });
})();
