// Prints the time zone (an IANA name, which both the C library and the browsers' engine read) whose
// local clock reads soonest at or after HH:MM now, for a test run that must start at a chosen time
// of day: just past midnight to try the day's edge, midday to keep a run's dates on one day.
//   node tests/zone-at.mjs 12:00
const [hh, mm] = (process.argv[2] ?? "12:00").split(":").map(Number);
const target = hh * 3600 + mm * 60;
const now = Date.now();
let best = null;
for (const zone of Intl.supportedValuesOf("timeZone")) {
  const f = new Intl.DateTimeFormat("en-GB", { timeZone: zone, hour: "2-digit", minute: "2-digit", second: "2-digit", hourCycle: "h23" });
  const p = Object.fromEntries(f.formatToParts(now).map((x) => [x.type, Number(x.value)]));
  const after = (p.hour * 3600 + p.minute * 60 + p.second - target + 86400) % 86400;
  if (best === null || after < best[1]) best = [zone, after];
}
console.log(best[0]);
