// Feeds files to @xterm/headless in 32 KiB writes and prints the rate of
// each, one JSON line per file (the other half of the pipeline's
// side-by-side bench).
import { readFileSync } from 'node:fs';
import xterm from '@xterm/headless';

const { Terminal } = xterm;
const [cols, rows, ...files] = process.argv.slice(2);
for (const file of files) {
  const data = readFileSync(file);
  const term = new Terminal({ cols: Number(cols), rows: Number(rows), scrollback: 1000, allowProposedApi: true });
  const block = 32 * 1024;
  const start = process.hrtime.bigint();
  // Blocks are queued as a program's output arrives, but never more than
  // 16 MB ahead of the parser: xterm drops writes past its 50 MB watermark.
  const ahead = 16 << 20;
  let parsed = 0;
  let waiting = null;
  for (let at = 0; at < data.length; at += block) {
    const end = Math.min(at + block, data.length);
    term.write(data.subarray(at, end), () => {
      parsed = end;
      if (waiting && parsed >= waiting.until) waiting.resolve();
    });
    if (end - parsed > ahead) {
      await new Promise((resolve) => { waiting = { until: end - ahead / 2, resolve }; });
      waiting = null;
    }
  }
  if (parsed < data.length) {
    await new Promise((resolve) => { waiting = { until: data.length, resolve }; });
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(JSON.stringify({ file, bytes: data.length, seconds, mb_per_s: data.length / seconds / 1e6 }));
  term.dispose();
}
