// Runs the fake Google for tests in other processes: prints "PORT <n>" on its
// first line, then serves until it is ended by a signal. Steered through
// POST /_fake/<action> (see server.mjs).
import { startFakeGoogle } from './server.mjs';

const fake = await startFakeGoogle();
process.stdout.write(`PORT ${fake.port}\n`);
// A test that dies without ending the fake must not leave it behind.
const parent = process.ppid;
setInterval(() => { if (process.ppid !== parent) process.exit(0); }, 500).unref();
for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => {
    fake.close().finally(() => process.exit(0));
  });
}
