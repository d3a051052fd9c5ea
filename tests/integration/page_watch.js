/* Put before a test driver in a copy of the sample interface. Keeps the driver's report
   (window.e2e.report, which the driver fills) in the launcher's interface status record,
   as {"detail": {"e2e": REPORT}, "stage": "desktop-ui-ready"}, sent again every 250 ms
   and whenever the driver calls window.e2e.publish(). REPORT.watch says what the page
   is waiting for, so that a test can tell at once that an answer is not coming:
     beat     reports sent so far (a page that stops counting has stopped running)
     pending  [path, milliseconds waited] of every request still without an answer
     stages   the ids of the stages on screen
     busy     the ids of the buttons that show they are busy
     toasts   the texts of the toasts on screen */
(() => {
  'use strict';

  const send = window.posSend;
  const pending = new Map();
  const report = {};
  let beat = 0;

  window.posSend = (id, path, body) => {
    pending.set(id, { path, since: performance.now() });
    return send(id, path, body);
  };
  const finish = window.__posFinish;
  window.__posFinish = (id, answer) => {
    pending.delete(id);
    finish(id, answer);
  };

  const shown = el => !el.closest('[hidden]') && el.getClientRects().length > 0;
  const ids = selector => Array.from(document.querySelectorAll(selector)).filter(shown).map(el => el.id || el.textContent.trim());

  function publish() {
    const now = performance.now();
    report.watch = {
      beat: ++beat,
      pending: Array.from(pending.values(), request => [request.path, Math.round(now - request.since)]),
      stages: ids('[id^="stage-"]'),
      busy: ids('.is-busy'),
      toasts: Array.from(document.querySelectorAll('.toast'), toast => toast.textContent.trim()),
    };
    send(`e2e-${beat}`, 'desktop-ui-ready', { e2e: report }).catch(() => {});
  }

  window.e2e = { report, publish };
  setInterval(publish, 250);
})();
