// The library scan as the table shows it: progress events set the counts, and the
// table reloads once, 600 ms after the last of the final progress event and the
// completion event (each restarts the timer).
//
//   const scan = new ScanProgress(() => reload(), (s) => (view = s));
//   scan.progress({ scanned: 3, total: 10, currentFile: '/m/a.mp3' });  scan.complete();
import { lastComponent } from './library_logic';

export interface ScanView {
  scanning: boolean;
  scanned: number;
  total: number;
  currentFile: string;
}

export const IDLE_SCAN: ScanView = { scanning: false, scanned: 0, total: 0, currentFile: '' };
export const FINISH_DELAY_MS = 600;

export class ScanProgress {
  private timer: ReturnType<typeof setTimeout> | null = null;
  view: ScanView = { ...IDLE_SCAN };

  constructor(
    private readonly reload: () => void,
    private readonly show: (v: ScanView) => void
  ) {}

  starting() {
    this.set({ scanning: true, scanned: 0, total: 0, currentFile: 'Starting scan…' });
  }

  progress(p: { scanned?: number; total?: number; currentFile?: string }) {
    this.cancel();
    const scanned = Number(p.scanned ?? 0);
    const total = Number(p.total ?? 0);
    this.set({ scanning: true, scanned, total, currentFile: lastComponent(String(p.currentFile ?? '')) });
    if (total > 0 && scanned >= total) this.arm();
  }

  complete() {
    this.arm();
  }

  dispose() {
    this.cancel();
  }

  private arm() {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      this.set({ ...IDLE_SCAN });
      this.reload();
    }, FINISH_DELAY_MS);
  }

  private cancel() {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private set(v: ScanView) {
    this.view = v;
    this.show(v);
  }
}

export const scanPercent = (v: ScanView) => (v.total > 0 ? Math.round((v.scanned / v.total) * 100) : 0);
