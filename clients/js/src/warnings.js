// Reports each feature that quorrin cannot show once, keyed by a short text.
export class Warnings {
  constructor(report) {
    this.report = report;
    this.seen = new Set();
  }

  once(text) {
    if (this.seen.has(text)) return;
    this.seen.add(text);
    this.report(text);
  }
}
