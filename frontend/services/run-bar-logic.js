// The running bar: a thin strip that lights while a command the person asked
// for has waited longer than DELAY_MS, and never flickers for quick answers.
// `wrap` gives the page its only command-call function.
const DELAY_MS = 300;
// Calls that wait for the person in a native dialog.
const WAITS_FOR_PERSON = ['pick_iso', 'pick_folder', 'pick_new_iso'];
// Calls the person did not ask for.
const QUIET = ['check_update', 'validate_text_charset'];

const tracks = (command) => !WAITS_FOR_PERSON.includes(command) && !QUIET.includes(command);
const afterSlow = (held) => held + 1;
const afterDone = (held) => Math.max(0, held - 1);
const lit = (held) => held > 0;

// `timers` = {setTimeout, clearTimeout}; `setLit(bool)` shows or hides the bar.
const wrap = (rawCall, setLit, timers) => {
  let held = 0;
  return (command, args) => {
    if (!tracks(command)) {
      try {
        return Promise.resolve(rawCall(command, args));
      } catch (e) {
        return Promise.reject(e);
      }
    }
    let slow = false;
    const timer = timers.setTimeout(() => {
      slow = true;
      held = afterSlow(held);
      setLit(lit(held));
    }, DELAY_MS);
    const settle = () => {
      timers.clearTimeout(timer);
      if (slow) {
        held = afterDone(held);
        setLit(lit(held));
      }
    };
    let call;
    try {
      call = Promise.resolve(rawCall(command, args));
    } catch (e) {
      call = Promise.reject(e);
    }
    return call.then(
      (reply) => {
        settle();
        return reply;
      },
      (refusal) => {
        settle();
        throw refusal;
      },
    );
  };
};

export { DELAY_MS, WAITS_FOR_PERSON, QUIET, tracks, afterSlow, afterDone, lit, wrap };
