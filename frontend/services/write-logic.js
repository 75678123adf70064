// The writes the window runs: the commands that write a file the person
// chose (each holds the back end's write lock for its whole run). Every one
// carries its own outcome to whoever waits for it, by one rule: a window
// shut while a write runs waits for that write's answer, then stays when it
// failed.

/** The commands that write. */
export const WRITE_COMMANDS = Object.freeze(['save_iso', 'backup_only', 'delete_backup', 'restore_backup', 'iso2064_convert']);

/**
 * `call` with each write counted from its call to its answer: `began()` just
 * before it is sent, `ended(failed)` once it has answered and before the
 * caller sees the answer; every other command passes through untouched.
 * @param {(name: string, args: object) => Promise<*>} call
 * @param {() => void} began
 * @param {(failed: boolean) => void} ended
 * @returns {(name: string, args: object) => Promise<*>}
 */
export function countWrites(call, began, ended) {
  return (name, args) => {
    if (!WRITE_COMMANDS.includes(name)) return call(name, args);
    began();
    let sent;
    try {
      sent = Promise.resolve(call(name, args));
    } catch (e) {
      sent = Promise.reject(e);
    }
    return sent.then(
      (reply) => {
        ended(false);
        return reply;
      },
      (refusal) => {
        ended(true);
        throw refusal;
      },
    );
  };
}
