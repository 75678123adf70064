// The disc date: what the disc's calendar accepts, what the three boxes of
// the editor accept, and how a release date found online merges into the
// disc's. A date already on the disc is never judged. Pure functions.
const YEAR_MIN = 1900;
const YEAR_MAX = 2099;
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? Math.trunc(v) : 0);

const isLeapYear = (year) => {
  const y = num(year);
  return (y % 4 === 0 && y % 100 !== 0) || y % 400 === 0;
};

const MONTH_DAYS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
const daysInMonth = (year, month) => {
  const m = num(month);
  if (m < 1 || m > 12) return 0;
  return m === 2 && isLeapYear(year) ? 29 : MONTH_DAYS[m - 1];
};

// The library's calendar: "month", "day", "dayWithoutMonth",
// "dayOfMonth" or null.
const discDateFault = (year, month, day) => {
  const m = num(month);
  const d = num(day);
  if (m > 12) return 'month';
  if (d > 31) return 'day';
  if (m === 0 && d !== 0) return 'dayWithoutMonth';
  if (m !== 0 && d !== 0 && d > daysInMonth(year, m)) return 'dayOfMonth';
  return null;
};

// A box's number: its leading integer, 0 when none.
const boxNumber = (s) => {
  const m = /^\s*(\d+)/.exec(typeof s === 'string' ? s : s === null || s === undefined ? '' : String(s));
  return m ? Number(m[1]) : 0;
};
const boxText = (s) => (typeof s === 'string' ? s.trim() : s === null || s === undefined ? '' : String(s).trim());

// {ok, year, month, day}: each flag false marks its box invalid.
const enteredDateVerdict = (yStr, mStr, dStr, base) => {
  const y = boxNumber(yStr);
  const m = boxNumber(mStr);
  const d = boxNumber(dStr);
  const b = base !== null && typeof base === 'object' ? base : {};
  if (y === num(b.year) && m === num(b.month) && d === num(b.day)) return { ok: true, year: true, month: true, day: true };
  const fault = discDateFault(y, m, d);
  const ys = boxText(yStr);
  const ms = boxText(mStr);
  const ds = boxText(dStr);
  const year = ys === '' || (/^\d{4}$/.test(ys) && y >= YEAR_MIN && y <= YEAR_MAX);
  const month = (ms === '' || (/^\d+$/.test(ms) && m <= 12)) && fault !== 'month';
  const day = (ds === '' || (/^\d+$/.test(ds) && d <= 31)) && !['day', 'dayWithoutMonth', 'dayOfMonth'].includes(fault);
  return { ok: year && month && day, year, month, day };
};

// The disc's date after an online release is applied, or null for no
// change. `rel` is {year, month?, day?}.
const mergeReleaseDate = (disc, rel) => {
  const dd = disc !== null && typeof disc === 'object' ? disc : {};
  const r = rel !== null && typeof rel === 'object' ? rel : {};
  const y = num(r.year);
  if (y < YEAR_MIN || y > YEAR_MAX) return null;
  const m = num(r.month);
  const d = num(r.day);
  let out;
  if (m === 0) out = y === num(dd.year) ? { year: y, month: num(dd.month), day: num(dd.day) } : { year: y, month: 0, day: 0 };
  else if (discDateFault(y, m, d) === null) out = { year: y, month: m, day: d };
  else if (discDateFault(y, m, 0) === null) out = { year: y, month: m, day: 0 };
  else out = { year: y, month: 0, day: 0 };
  const same = out.year === num(dd.year) && out.month === num(dd.month) && out.day === num(dd.day);
  return same ? null : out;
};

export { YEAR_MIN, YEAR_MAX, isLeapYear, daysInMonth, discDateFault, enteredDateVerdict, mergeReleaseDate };
