/* Scenarios that drive pos-app.html against dev/stub.js, like a person at the till.

   pos-app.html?scenario=NAME[&theme=dark] runs one of them after the page has loaded and
   writes a JSON report into <pre id="scenario-report"> (hidden), which
   tests/test_pos_app.py reads from Chromium's --dump-dom. The scenarios that end on a
   screen ("signin", "sale", "payment", ...) also serve for screenshots. */
(() => {
  'use strict';

  const params = new URLSearchParams(location.search);
  const name = params.get('scenario') || '';
  const phase = params.get('phase') || '1';
  const stub = window.posStub;
  const report = { scenario: name, checks: [], failures: [], notes: {} };
  const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

  if (params.get('theme') === 'dark') localStorage.setItem('talvek.theme', '"dark"');

  /* What the scripted person and the launcher's state are like from the start, before
     the page's first requests. */
  const SETUP = {
    signin: { signIn: { cancel: true } },
    staff: { accountForms: { add: { display_name: 'Sam Lee', username: 'sam', role: 'staff', password: 'sam-pass', confirm_password: 'sam-pass' } } },
    update: { update: { stage: 'idle', afterCheck: { stage: 'ready', version: '6.7.0', downloaded: 52428800, total: 52428800 } } },
    help: { update: { stage: 'downloading', version: '6.7.0', downloaded: 31457280, total: 52428800, checkedAt: new Date().toISOString() } },
  };
  if (SETUP[name]) stub.configure(SETUP[name]);

  /* ---- Driving the page ---- */
  const visible = el => Boolean(el) && !el.closest('[hidden]') && el.getClientRects().length > 0;

  function find(selector, text) {
    return Array.from(document.querySelectorAll(selector)).find(el => visible(el) && (!text || el.textContent.includes(text)));
  }

  async function until(probe, what, timeout = 20000) {
    const end = Date.now() + timeout;
    for (;;) {
      const value = probe();
      if (value) return value;
      if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      await sleep(40);
    }
  }

  const waitFor = (selector, text, timeout) => until(() => find(selector, text), `${selector}${text ? ` "${text}"` : ''}`, timeout);

  async function click(selector, text) {
    const el = await until(() => { const e = find(selector, text); return e && !e.disabled ? e : null; },
      `enabled ${selector}${text ? ` "${text}"` : ''}`);
    el.click();
    await sleep(30);
    return el;
  }

  function expect(condition, message) {
    report.checks.push(message);
    if (!condition) report.failures.push(message);
  }

  const calls = path => stub.callsTo(path);
  const last = path => { const list = calls(path); return list.length ? list[list.length - 1] : null; };
  const answeredCount = path => calls(path).filter(c => c.answer).length;
  async function answered(path, count = 1) { await until(() => answeredCount(path) >= count, `${count} answer(s) to ${path}`); return last(path); }
  const toastText = () => Array.from(document.querySelectorAll('.toast')).map(t => t.textContent).join(' | ');
  const engineResult = async (path, body) => (await stub.engine(path, body)).result;

  async function signedIn() {
    await waitFor('#stage-shell');
    await waitFor('.product');
  }

  async function addProducts(names) {
    for (const product of names) await click('.product', product);
  }

  async function allSaved() {
    await until(() => document.querySelector('#draft-status')?.dataset.state === 'saved', 'the receipt to be saved');
  }

  async function pay(method, keys) {
    await click('#charge');
    await waitFor('.dialog', 'Take payment');
    await click('.pay-methods button', method);
    for (const key of keys) await click('.keypad button', key);
    await click('.dialog-foot .btn.primary', 'Complete sale');
    await waitFor('.dialog', 'Sale complete');
  }

  async function screen(label) {
    await click('#rail button', label);
    await sleep(50);
  }

  /* ---- Scenarios ---- */
  const SCENARIOS = {
    // The sign-in screen after the person closed the native sign-in window.
    async signin() {
      await answered('auth-window');
      await waitFor('#signin-button', 'Sign in');
      const body = last('auth-window').body;
      expect(body.previous_username === '' && body.theme && Object.keys(body.colors || {}).length === 7,
        'auth-window sends previous_username and the appearance');
      expect(calls('desktop-ui-ready').some(c => c.id !== 'ui-ready' && c.body && c.body.screen === 'sign-in'), 'the page reports ready on the sign-in screen');
    },

    // A new workspace: the native window creates the company; the shop is still empty.
    async setup() {
      await waitFor('#stage-shell');
      await waitFor('.empty', 'No products yet');
      expect(stub.state.forms.some(f => f.title === 'Create your company' && f.response.ok), 'company created in the native window');
      expect(document.querySelector('#tb-company').textContent === 'Corner Shop', 'title bar shows the company');
    },

    async sale() {
      await signedIn();
      await addProducts(['Flat white', 'Flat white', 'Croissant', 'Avocado toast', 'Orange juice']);
      await allSaved();
      const save = last('draft-save').body;
      expect(save.label === 'Receipt 1' && save.content.lines.length === 4 && save.content.lines[0].quantity === 2,
        'draft-save carries the label and the lines');
      expect(document.querySelector('#cart-total').textContent.includes('22.90'), 'cart total is 22.90');
      const clipped = Array.from(document.querySelectorAll('.product')).filter(t => t.scrollHeight > t.clientHeight + 1);
      report.notes.clipped = clipped.map(t => `${t.textContent} ${t.scrollHeight}/${t.clientHeight}`);
      expect(!clipped.length, 'no product tile clips its name or price');
    },

    async payment() {
      await SCENARIOS.sale();
      await click('#charge');
      await waitFor('.dialog', 'Take payment');
      for (const key of ['5', '0']) await click('.keypad button', key);
      expect(find('.change-row', '27.10'), 'change for 50.00 is 27.10');
    },

    async done() {
      await SCENARIOS.sale();
      await pay('Cash', ['5', '0']);
      await click('.dialog .btn', 'Print receipt');
      await answered('desktop-hardware');
      await waitFor('.toast', 'Receipt sent');
      report.notes.receipt = stub.state.jobs[0] && stub.state.jobs[0].preview;
    },

    // Sale, drafts, payment, printing (raster) and the drawer, as the router sees them.
    async checkout() {
      await SCENARIOS.sale();
      const draftId = (await engineResult('drafts-list')).drafts[0].id;
      await pay('Cash', ['5', '0']);
      const sale = last('sale-complete').body;
      expect(JSON.stringify(sale.payment) === JSON.stringify({ method: 'cash', amount: 5000 }), 'sale-complete pays 50.00 cash');
      expect(sale.draft_id === draftId && sale.lines.length === 4 && sale.lines.every(l => Object.keys(l).join() === 'product_id,quantity'),
        'sale-complete sends product ids, quantities and the draft id');
      expect((await engineResult('drafts-list')).drafts.length === 0, 'the completed receipt left no draft behind');
      expect(find('.done-hero', '27.10'), 'change due shown');

      await click('.dialog .btn', 'Print receipt');
      const print = (await answered('desktop-hardware')).body;
      expect(print.kind === 'print' && print.width === 576 && print.height > 200 && typeof print.raster === 'string' && !('png' in print),
        'ESC/POS print sends a 576-dot raster with its height');
      expect(/^print-/.test(print.id) && print.id.length <= 100, 'print job id');
      const job = stub.state.jobs[0];
      expect(job && job.bytes === 72 * print.height && job.ink > 2000, 'raster decodes to rows of 72 bytes with ink on them');
      expect(job && job.leftEdgeInk === 0, 'the leftmost six dots (most significant bits) stay blank, as the layout leaves them');
      report.notes.receipt = job && job.preview;
      await waitFor('.toast', 'Receipt sent to the printer.');

      await click('.dialog .btn', 'Open drawer');
      const drawer = (await answered('desktop-hardware', 2)).body;
      expect(drawer.kind === 'drawer' && Object.keys(drawer).sort().join() === 'id,kind', 'drawer job sends id and kind only');
      expect(stub.state.jobs[1] && stub.state.jobs[1].bytes === '1b700019fa', 'default drawer pulse from the saved pin and times');
      await waitFor('.toast', 'Cash drawer opened.');
      await click('.dialog .btn', 'New sale');
      expect(find('.empty', 'Receipt is empty'), 'a fresh receipt follows the sale');

      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '1', bubbles: true }));
      const search = document.querySelector('#product-search');
      expect(document.activeElement === search && search.value === '1', 'a scanner typing outside any field types into the search');
      search.value = '1003';
      search.dispatchEvent(new Event('input'));
      search.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      await waitFor('.cart-line', 'Espresso');
      expect(search.value === '', 'a scanned code adds its product and clears the search');
      await pay('Card', []);
      expect(JSON.stringify(last('sale-complete').body.payment) === JSON.stringify({ method: 'card', amount: 260 }), 'card pays the exact total');
      await click('.dialog .btn', 'New sale');
    },

    // Title bar: appearance, window buttons, move and resize gestures.
    async window() {
      await signedIn();
      const themes = stub.state.themes.length;
      await click('#tb-theme');
      await until(() => stub.state.themes.length > themes, 'desktop-theme');
      const theme = stub.state.themes[stub.state.themes.length - 1];
      expect(theme.theme === 'dark' && Object.values(theme.colors).every(c => /^#[0-9a-f]{6}$/i.test(c)) && Object.keys(theme.colors).length === 7,
        'desktop-theme sends dark with seven #rrggbb colours');
      expect(theme.colors.background === '#111111' && document.documentElement.dataset.theme === 'dark', 'colours are the dark page colours');
      await click('#tb-theme');

      await click('[data-window="maximize"]');
      await answered('desktop-window', calls('desktop-window').length);
      expect(last('desktop-window').body.action === 'maximize' && !stub.state.maximized, 'maximise button toggles');
      await until(() => document.querySelector('#win-maximize').title === 'Maximise', 'restored button');

      const bar = document.querySelector('.tb-title');
      const start = { ...stub.state.rect };
      const pointer = (type, x, y) => bar.dispatchEvent(new PointerEvent(type, { pointerId: 7, bubbles: true, button: 0, pointerType: 'mouse', screenX: x, screenY: y }));
      pointer('pointerdown', 300, 20);
      pointer('pointermove', 302, 21);
      expect(!calls('desktop-window').some(c => c.body.action === 'begin-gesture'), 'a move under 4 pixels starts no gesture');
      for (const [x, y] of [[340, 40], [360, 50], [400, 60]]) {
        pointer('pointermove', x, y);
        await until(() => stub.state.rect.left === start.left + x - 300 && stub.state.rect.top === start.top + y - 20, `window at offset ${x - 300}`);
      }
      pointer('pointerup', 400, 60);
      const begin = calls('desktop-window').find(c => c.body.action === 'begin-gesture').body;
      expect(begin.mode === 'drag' && typeof begin.id === 'string' && begin.id.length <= 100, 'begin-gesture with mode drag');
      const updates = calls('desktop-window').filter(c => c.body.action === 'update-gesture').map(c => c.body);
      expect(updates.every(u => u.id === begin.id) && updates[updates.length - 1].dx === 100 && updates[updates.length - 1].dy === 40,
        'update-gesture sends the total offset from the start');
      expect(stub.state.rect.top === start.top + 40, 'window moved down by 40');

      const handle = document.querySelector('.resize-handle[data-mode="bottom-right"]');
      expect(visible(handle), 'resize handles show on a restored window');
      const size = { ...stub.state.rect };
      const drag = (type, x, y) => handle.dispatchEvent(new PointerEvent(type, { pointerId: 8, bubbles: true, button: 0, pointerType: 'touch', screenX: x, screenY: y }));
      drag('pointerdown', 1000, 700);
      drag('pointermove', 900, 600);
      drag('pointermove', 0, 0);
      drag('pointerup', 0, 0);
      await until(() => stub.state.rect.right - stub.state.rect.left === 360, 'resized to the minimum width');
      expect(stub.state.rect.bottom - stub.state.rect.top === 320 && stub.state.rect.left === size.left, 'bottom-right resize keeps the left edge and stops at 360 × 320');

      const gestures = calls('desktop-window').length;
      await click('[data-window="minimize"]');
      await answered('desktop-window', gestures + 1);
      expect(last('desktop-window').body.action === 'minimize', 'minimise button');
    },

    // Export through the save dialog, with the person cancelling once.
    async exports() {
      await SCENARIOS.sale();
      await pay('Cash', ['5', '0']);
      const number = last('sale-complete').answer.result.sale.receipt_number;
      await click('.dialog .btn', 'New sale');
      await screen('Sales');
      await waitFor('.list-row', number);
      await click('#sales-page .btn', 'Export CSV');
      await answered('desktop-save');
      const save = last('desktop-save').body;
      const file = stub.state.saved[0];
      expect(/^sales-\d{4}-\d{2}-\d{2}\.csv$/.test(save.filename), 'sales export file name');
      expect(file && file.text.startsWith('\ufeffReceipt,Date,Time,Cashier,Payment,Total\r\n') && file.text.includes(`${number},`) && file.text.includes(',Cash,22.90'),
        'sales CSV holds the receipt');
      await waitFor('.toast', 'Saved to /home/shop/Documents/');
      stub.configure({ saveDialog: 'cancel' });
      await screen('Products');
      await click('#products-page .btn', 'Export CSV');
      await answered('desktop-save', 2);
      expect(last('desktop-save').answer.result.cancelled === true && stub.state.saved.length === 1, 'a cancelled save writes nothing');
      expect(!toastText().includes('Products not exported'), 'a cancelled save is no error');
    },

    // Logo, printer list, paper and printer type, and test prints in both modes.
    async settings() {
      await signedIn();
      await screen('Settings');
      await click('#settings-page .btn', 'Choose logo');
      await waitFor('#brand-mark img');
      expect(document.querySelector('#brand-mark img').src.startsWith('data:image/png;base64,'), 'logo shown in the title bar');
      await waitFor('.printer-chips .btn', 'Office Laser');
      expect(calls('desktop-printers').length >= 1, 'printers listed');

      const paper = Array.from(document.querySelectorAll('#peripherals-card select')).find(s => s.querySelector('option[value="58"]'));
      paper.value = '58';
      paper.dispatchEvent(new Event('change'));
      await click('#peripherals-card .btn', 'Print test receipt');
      await answered('desktop-hardware');
      const saved = last('peripheral-settings-save').body;
      expect(saved.Receipt.paper === '58' && saved.Printer.Mode === 'escpos', 'peripheral-settings-save sends the whole configuration');
      expect(last('desktop-hardware').body.width === 384, 'a 58 mm ESC/POS test prints 384 dots wide');
      expect(stub.state.jobs[0] && stub.state.jobs[0].ink > 500, 'test receipt has ink (logo and text)');
      report.notes.receipt58 = stub.state.jobs[0] && stub.state.jobs[0].preview;

      await click('#peripherals-card .segmented button', 'Windows printer driver');
      await click('#peripherals-card .btn', 'Save settings');
      await answered('peripheral-settings-save', 2);
      await waitFor('.toast', 'Printer and drawer settings saved.');
      await click('#peripherals-card .btn', 'Print test receipt');
      await answered('desktop-hardware', 2);
      const driver = last('desktop-hardware').body;
      expect(typeof driver.png === 'string' && !('raster' in driver), 'driver mode prints a PNG');
      expect(stub.state.jobs[1] && stub.state.jobs[1].mode === 'driver' && stub.state.jobs[1].width === 768, '58 mm driver image is 768 pixels wide');
      report.notes.receiptDriver = stub.state.jobs[1] && stub.state.jobs[1].preview;
    },

    // Staff: the native staff window adds an account; the list follows.
    async staff() {
      await signedIn();
      await screen('Staff');
      await waitFor('#staff-list .list-row', 'Mia Chen');
      await click('#staff-page .btn', 'Add staff');
      await answered('desktop-accounts');
      const body = last('desktop-accounts').body;
      expect(body.action === 'add' && body.user_id === '' && body.theme === 'light' && Object.keys(body.colors).length === 7, 'desktop-accounts body');
      await waitFor('#staff-list .list-row', 'Sam Lee');
      const mia = (await engineResult('auth-users')).users.find(u => u.username === 'mia');
      await click(`#staff-list .list-row .btn`, 'Edit');
      await answered('desktop-accounts', 2);
      expect(last('desktop-accounts').body.action === 'edit' && last('desktop-accounts').body.user_id === mia.id, 'edit names the account');
    },

    // Update ready: install saves the receipts through the close flow, then the app closes.
    async update() {
      await signedIn();
      await addProducts(['Chai latte', 'Banana bread']);
      await screen('Help');
      await click('#help-page .btn', 'Check for updates');
      await answered('updates-check');
      await waitFor('#tb-update');
      await click('#help-page .btn', 'Install version 6.7.0');
      await click('.dialog .btn', 'Install and restart');
      await answered('updates-install');
      expect(last('updates-install').answer.result.preparing === true, 'updates-install is preparing');
      await until(() => stub.state.installed, 'the update hand-off');
      const drafts = (await engineResult('drafts-list')).drafts;
      expect(drafts.length === 1 && drafts[0].content.lines.length === 2, 'the open receipt was saved before the update');
      expect(last('desktop-close-result').body.error === '' && /^close-\d+$/.test(last('desktop-close-result').body.token), 'close result with the token and no error');
      expect(visible(document.querySelector('#close-lock')), 'the screen stays locked while the update installs');
    },

    // Receipts survive closing the app and a restart of the engine.
    async restart() {
      if (phase === '1') {
        await signedIn();
        await addProducts(['Flat white', 'Flat white', 'Croissant']);
        await allSaved();
        await click('.receipt-tab.new');
        await addProducts(['Granola bowl']);
        expect(calls('draft-save').length === 1, 'the second receipt is not saved yet when the window closes');
        stub.closeWindow('keep');
        await until(() => stub.state.closed, 'the window to close');
        expect(find('#lock-title', 'Closing'), 'screen locked while closing');
        expect(last('desktop-close-result').body.error === '', 'receipts prepared without error');
        sessionStorage.setItem('phase1', JSON.stringify(report));
        await fetch('/restart', { method: 'POST' });
        location.replace(`${location.pathname}?scenario=restart&phase=2`);
        await sleep(60000);
        return;
      }
      const first = JSON.parse(sessionStorage.getItem('phase1') || '{"checks":[],"failures":["phase 1 did not run"]}');
      report.checks.push(...first.checks);
      report.failures.push(...first.failures);
      await signedIn();
      await until(() => document.querySelectorAll('.receipt-tab:not(.new)').length === 2, 'two restored receipts');
      const tabs = Array.from(document.querySelectorAll('.receipt-tab:not(.new)')).map(t => t.textContent);
      expect(tabs.join('|') === 'Receipt 13|Receipt 21', 'both receipts restored with their item counts');
      await click('.receipt-tab', 'Receipt 1');
      expect(find('.cart-line', 'Flat white') && find('.cart-line', 'Croissant') && document.querySelector('#cart-total').textContent.includes('10.50'),
        'the first receipt holds its lines');
    },

    // Discard & close removes the saved receipts.
    async discard() {
      await signedIn();
      await addProducts(['Espresso']);
      await allSaved();
      expect((await engineResult('drafts-list')).drafts.length === 1, 'draft saved');
      stub.closeWindow('discard');
      await until(() => stub.state.closed, 'the window to close');
      expect((await engineResult('drafts-list')).drafts.length === 0, 'discard removed the draft');
    },

    // Failures are shown, and a failed close leaves the window open and usable.
    async failures() {
      await signedIn();
      stub.configure({ failPaths: { 'draft-save': 'The shop database reported an error: disk I/O error.' } });
      await addProducts(['Espresso']);
      await waitFor('#draft-status', 'Not saved: The shop database reported an error: disk I/O error.');
      const attempts = calls('draft-save').length;
      await click('#draft-status button', 'Retry');
      await until(() => calls('draft-save').length > attempts, 'Retry to try again at once');
      stub.closeWindow('keep');
      await until(() => stub.state.forms.some(f => f.title === 'POS remains open'), 'the close to be refused');
      const form = stub.state.forms.find(f => f.title === 'POS remains open');
      expect(form.text.includes('disk I/O error'), 'the launcher is told why the receipts could not be kept');
      await until(() => document.querySelector('#close-lock').hidden, 'the screen to unlock');
      expect(!stub.state.closed, 'the window stays open');
      stub.config.failPaths = {};
      await allSaved();

      window.posRequest('desktop-close-result', { token: 'close-99', error: '' });
      await waitFor('.toast', 'This close request is no longer active.');

      stub.configure({ deviceError: 'The printer is out of paper' });
      await pay('Card', []);
      await click('.dialog .btn', 'Print receipt');
      await waitFor('.toast', 'Hardware job was attempted: The printer is out of paper. Check the device before printing or opening again.');
      await click('.dialog .btn', 'New sale');

      await stub.engine('peripheral-settings-save', { Receipt: { paper: 'A4' }, Printer: { Mode: 'escpos', Name: 'Receipt Printer 80mm' } });
      await screen('Sales');
      await click('#sales-page .list-row');
      await click('.dialog .btn', 'Print receipt');
      await waitFor('.toast', 'needs 58 or 80 mm paper');
      expect(calls('desktop-hardware').length === 1, 'nothing is sent for a printer that cannot take the job');
      await click('.dialog .btn', 'Close');

      stub.configure({ printersError: 'The print spooler is not running.' });
      await screen('Settings');
      await waitFor('#peripherals-card .hint', 'Printers could not be listed: The print spooler is not running.');
      report.notes.errors = toastText();
    },

    // Screens for screenshots.
    async sales() {
      await SCENARIOS.sale();
      await pay('Cash', ['5', '0']);
      await click('.dialog .btn', 'New sale');
      await addProducts(['Cappuccino', 'Blueberry muffin']);
      await pay('Card', []);
      await click('.dialog .btn', 'New sale');
      await screen('Sales');
      await waitFor('.list-row');
    },
    async products() { await signedIn(); await screen('Products'); await waitFor('#products-list .list-row'); },
    async staffscreen() { await signedIn(); await screen('Staff'); await waitFor('#staff-list .list-row', 'Mia'); },
    async settingsscreen() { await signedIn(); await screen('Settings'); await waitFor('#peripherals-card .printer-chips .btn'); },
    async help() {
      await signedIn();
      await screen('Help');
      await waitFor('.progress');
    },
  };

  function summary() {
    const short = value => JSON.parse(JSON.stringify(value, (k, v) => (typeof v === 'string' && v.length > 300 ? `${v.slice(0, 60)}…(${v.length})` : v)));
    return {
      calls: short(stub.state.calls.map(c => ({ id: c.id, path: c.path, body: c.body, ok: c.answer && c.answer.ok, error: c.answer && c.answer.error }))),
      forms: short(stub.state.forms), saved: short(stub.state.saved), closed: stub.state.closed, status: stub.state.status,
    };
  }

  function writeReport() {
    report.stub = summary();
    let box = document.getElementById('scenario-report');
    if (!box) {
      box = document.createElement('pre');
      box.id = 'scenario-report';
      box.style.display = 'none';
      document.body.append(box);
    }
    box.textContent = JSON.stringify(report);
  }

  if (!name) return;
  window.addEventListener('load', async () => {
    try {
      if (!SCENARIOS[name]) throw new Error(`no scenario ${name}`);
      await SCENARIOS[name]();
    } catch (error) {
      report.failures.push(`error: ${error.message}`);
    }
    report.done = true;
    writeReport();
  });
})();
