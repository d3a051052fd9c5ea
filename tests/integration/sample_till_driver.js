/* Put after page_watch.js in a copy of interface-sample/pos-app.html by
   test_sample_till.py: walks the sample interface's real DOM through a till session
   once a person has signed in through the launcher's native forms, and reports to the
   test through page_watch.js (window.e2e).

   REPORT: step (the step under way), done, failure (why the run stopped, with the
   toasts then on screen), company (the title bar's once signed in), printers (the
   printer buttons the settings offered), receipt (the completed sale's receipt number),
   refusal (the error shown for a printer that is not installed) and jobs (every hardware
   job the page sent: id, kind and, for printing, the raster's width, height, length and
   Adler-32 or the PNG's size, with the launcher's answer).

   The plan (products, basket, cash keys, printers, time limits) is the JSON text of the
   element #e2e-plan. */
(() => {
  'use strict';

  const PLAN = JSON.parse(document.getElementById('e2e-plan').textContent);
  const send = window.posSend;
  const report = Object.assign(window.e2e.report, { step: 'start', done: false, failure: '', company: '', printers: [], receipt: '', refusal: '', jobs: [] });
  const publish = window.e2e.publish;

  /* The page calls window.posSend for every request; the hardware jobs are recorded on
     the way out and their answers on the way back. */
  const pending = new Map();
  window.posSend = (id, path, body) => {
    if (path === 'desktop-hardware') {
      const job = { id: body.id, kind: body.kind };
      if (body.raster !== undefined) Object.assign(job, { width: body.width, height: body.height, ...rasterSum(body.raster) });
      if (body.png !== undefined) Object.assign(job, pngSize(body.png));
      report.jobs.push(job);
      pending.set(id, job);
    }
    return send(id, path, body);
  };
  const finish = window.__posFinish;
  window.__posFinish = (id, answer) => {
    const job = pending.get(id);
    if (job) { pending.delete(id); job.answer = answer; publish(); }
    finish(id, answer);
  };

  /* The raster's length and Adler-32, to compare with the bytes the printer got. */
  function rasterSum(base64) {
    const bytes = atob(base64);
    let a = 1;
    let b = 0;
    for (let i = 0; i < bytes.length; i += 1) {
      a = (a + bytes.charCodeAt(i)) % 65521;
      b = (b + a) % 65521;
    }
    return { rasterBytes: bytes.length, rasterAdler32: ((b << 16) | a) >>> 0 };
  }

  function pngSize(base64) {
    const header = atob(base64.slice(0, 32));
    const word = at => ((header.charCodeAt(at) << 24) | (header.charCodeAt(at + 1) << 16) | (header.charCodeAt(at + 2) << 8) | header.charCodeAt(at + 3)) >>> 0;
    return { pngWidth: word(16), pngHeight: word(20) };
  }

  /* ---- Finding and waiting ---- */
  const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));
  const visible = el => Boolean(el) && !el.closest('[hidden]') && el.getClientRects().length > 0;
  const find = (selector, text = '') => Array.from(document.querySelectorAll(selector))
    .find(el => visible(el) && el.textContent.includes(text));
  const toasts = () => Array.from(document.querySelectorAll('.toast')).map(t => t.textContent.trim());

  async function until(probe, what, seconds = PLAN.stepSeconds) {
    const end = Date.now() + seconds * 1000;
    for (;;) {
      const value = probe();
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(50);
    }
  }

  const waitFor = (selector, text = '', seconds) => until(() => find(selector, text), `${selector} "${text}"`, seconds);

  async function click(selector, text = '') {
    const el = await until(() => { const e = find(selector, text); return e && !e.disabled ? e : null; }, `enabled ${selector} "${text}"`);
    el.click();
    return el;
  }

  /* A toast the action ends with; an error toast or a dialog's error instead ends the
     run with its text. */
  async function outcome(text) {
    await until(() => {
      const error = find('.toast.error') || find('.dialog .error-box');
      if (error) throw new Error(`"${text}" expected, the page says: ${error.textContent.trim()}`);
      return find('.toast', text);
    }, `the toast "${text}"`);
    for (const close of document.querySelectorAll('.toast .icon-btn')) close.click();
  }

  const gone = dialog => until(() => !dialog.isConnected, 'the dialog to close');

  /* The text of the error toast titled title, which the action ends with. */
  async function refusal(title) {
    const toast = await waitFor('.toast.error', title);
    const text = toast.querySelector('p').textContent;
    for (const close of document.querySelectorAll('.toast .icon-btn')) close.click();
    return text;
  }

  function step(name) {
    report.step = name;
    publish();
  }

  function choose(select, value) {
    select.value = value;
    select.dispatchEvent(new Event('change'));
  }

  /* ---- The session ---- */
  async function addProduct({ name, price, sku }) {
    await click('#products-page .btn.primary', 'Add product');
    const dialog = await waitFor('.dialog', 'Add product');
    dialog.querySelector('input[name=name]').value = name;
    dialog.querySelector('input[name=price]').value = price;
    dialog.querySelector('input[name=sku]').value = sku;
    await click('.dialog-foot .btn.primary', 'Add product');
    await outcome(`${name} added.`);
    await gone(dialog);
  }

  /* Printer type, printer, paper and copies on the settings card, then saved. */
  async function configurePrinter({ mode, printer, paper, copies }) {
    await click('#rail button', 'Settings');
    await waitFor(`#peripherals-card .printer-chips .btn`, printer);
    report.printers = Array.from(document.querySelectorAll('#peripherals-card .printer-chips .btn'))
      .map(b => b.textContent.trim()).filter(name => name !== 'Find printers');
    await click(`#peripherals-card .segmented button[data-value="${mode}"]`);
    await click('#peripherals-card .printer-chips .btn', printer);
    const [paperSelect, copiesSelect] = document.querySelectorAll('#peripherals-card select');
    choose(paperSelect, paper);
    choose(copiesSelect, String(copies));
    const drawer = find('#peripherals-card label.check', 'A cash drawer is connected').querySelector('input');
    if (!drawer.checked) drawer.click();
    await click('#peripherals-save');
    await outcome('Printer and drawer settings saved.');
  }

  async function sell() {
    await click('#rail button', 'Sale');
    for (const product of PLAN.basket) await click('.product', product);
    await click('#charge');
    await waitFor('.dialog', 'Take payment');
    await click('.pay-methods button', 'Cash');
    for (const key of PLAN.cash) await click('.keypad button', key);
    await click('.dialog-foot .btn.primary', 'Complete sale');
    const done = await waitFor('.dialog', 'Sale complete');
    report.receipt = /Receipt (\S+)/.exec(done.querySelector('.done-hero').textContent)[1];
    await click('.dialog .btn', 'Print receipt');
    await outcome('Receipt sent to the printer.');
    await click('.dialog-foot .btn', 'New sale');
    await gone(done);
  }

  async function reprint(receipt) {
    await click('#rail button', 'Sales');
    await click('#sales-page .list-row', receipt);
    const dialog = (await waitFor('.dialog h3', `Receipt ${receipt}`)).closest('.dialog');
    await click('.dialog .btn', 'Print receipt');
    await outcome('Receipt sent to the printer.');
    await click('.dialog-foot .btn', 'Close');
    await gone(dialog);
  }

  async function run() {
    step('waiting for the sign-in');
    await waitFor('#stage-shell', '', PLAN.signInSeconds);
    report.company = document.getElementById('tb-company').textContent;
    await waitFor('.empty', 'No products yet');

    step('adding products');
    await click('#rail button', 'Products');
    for (const product of PLAN.products) await addProduct(product);

    step('setting up the receipt printer');
    await configurePrinter(PLAN.receiptPrinter);

    step('selling');
    await sell();

    step('opening the drawer from the settings');
    await click('#rail button', 'Settings');
    await click('#peripherals-card .row-actions .btn', 'Open drawer');
    await outcome('Cash drawer opened.');

    step('printing a test receipt to a printer that is not installed');
    const name = await waitFor('#peripherals-card input[placeholder^="Printer name"]');
    name.value = PLAN.missingPrinter;
    name.dispatchEvent(new Event('input'));
    // The settings are saved first; the refusal itself shows that the name was.
    await click('#peripherals-card .row-actions .btn', 'Print test receipt');
    report.refusal = await refusal('Test receipt not printed');

    step('setting up the driver printer');
    await configurePrinter(PLAN.driverPrinter);

    step('printing again through the driver');
    await reprint(report.receipt);

    report.done = true;
    step('done');
  }

  run().catch(error => {
    report.failure = `${error.message} (toasts: ${JSON.stringify(toasts())})`;
    publish();
  });
})();
