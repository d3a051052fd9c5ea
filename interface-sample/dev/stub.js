/* Development stand-in for the launcher around pos-app.html.

   It binds window.posSend the way the launcher does (the promise settles at once, the
   answer comes later through window.__posFinish), serves the desktop actions with the
   launcher's checks and texts, runs the close flow with its tokens, and forwards every
   other path to the sample engine through dev/serve.py (POST /engine), which keeps the
   session token as the launcher's engine channel does.

   Native windows are played by a scripted person: posStub.config says what they type
   into the sign-in and staff windows and what they pick in the dialogs. Everything the
   page asked for is kept in posStub.state for the scenarios in dev/scenarios.js. */
(() => {
  'use strict';

  const config = {
    signIn: { cancel: false, company: 'Corner Shop', username: 'owner', password: 'owner-pass' },
    accountForms: {},
    closeChoice: 'keep',
    saveDialog: 'save',
    logo: 'choose',
    printers: ['Receipt Printer 80mm', 'Office Laser'],
    printersError: '',
    deviceError: '',
    failPaths: {},
    update: { stage: 'idle', version: '', downloaded: 0, total: 0, afterCheck: null, installStarts: true, checkedAt: '' },
  };

  const state = {
    calls: [], jobs: [], saved: [], forms: [], themes: [], windowLog: [],
    maximized: true, rect: { left: 100, top: 80, right: 1380, bottom: 880 }, gesture: null,
    interfaceReady: false, accountOpening: false, closeSequence: 0, closeToken: '',
    closeActive: false, installOnClose: false, closing: false, closed: false, status: null,
    delivered: 0, dropped: 0,
  };

  const ok = result => ({ ok: true, result });
  const fail = error => ({ ok: false, error });
  const object = body => (body && typeof body === 'object' && !Array.isArray(body) ? body : {});
  const text = value => (typeof value === 'string' ? value : '');
  const later = fn => setTimeout(fn, 0);

  async function engine(path, body = null) {
    if (config.failPaths[path]) return fail(config.failPaths[path]);
    const response = await fetch('/engine', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ path, body }),
    });
    if (!response.ok) return fail(`The engine stand-in answered HTTP ${response.status}.`);
    return response.json();
  }

  function deliver(id, answer) {
    later(() => {
      if (state.closing) { state.dropped += 1; return; }
      state.delivered += 1;
      if (typeof window.__posFinish === 'function') window.__posFinish(id, JSON.parse(JSON.stringify(answer)));
    });
  }

  // The binding: refuses unsuitable arguments, otherwise takes the request at once.
  window.posSend = function posSend(id, path, body) {
    if (arguments.length !== 3 || typeof id !== 'string' || typeof path !== 'string') {
      return Promise.reject(new Error('posSend takes a text id, a text path and a body.'));
    }
    const copy = body === undefined ? null : JSON.parse(JSON.stringify(body));
    const call = { id, path, body: copy, answer: null };
    state.calls.push(call);
    handle(path, copy)
      .catch(error => fail(String(error && error.message || error)))
      .then(answer => { call.answer = answer; deliver(id, answer); });
    return Promise.resolve(null);
  };

  const NEEDS_PERMISSION = new Set(['desktop-logo', 'desktop-printers', 'desktop-save', 'desktop-folder']);

  async function handle(path, body) {
    if (NEEDS_PERMISSION.has(path)) {
      const allowed = await engine('auth-authorize', { action: path });
      if (allowed.ok !== true) return allowed;
    }
    const action = ACTIONS[path];
    return action ? action(object(body), body) : engine(path, body);
  }

  /* ---- Native windows played by the scripted person ---- */
  function nativeForm(title, message) { state.forms.push({ title, text: message }); }

  async function nativeSignIn(previousUsername) {
    if (config.signIn.cancel) return;
    const auth = await engine('auth-state');
    if (!auth.ok) { nativeForm('TALVEK POS', auth.error); return; }
    const s = auth.result;
    if (s.authenticated) return;
    if (s.setup_required) {
      const password = config.signIn.password;
      const answer = await engine('auth-setup', { company_name: config.signIn.company, password, confirm_password: password });
      state.forms.push({ title: 'Create your company', response: answer });
      return;
    }
    const body = { password: config.signIn.password };
    if ((s.login_accounts || []).length >= 2) body.username = config.signIn.username || previousUsername;
    const answer = await engine('auth-login', body);
    state.forms.push({ title: 'Sign in', response: answer });
  }

  const FORM_PATHS = { add: 'auth-add', edit: 'auth-update', reset: 'auth-reset', profile: 'auth-change', password: 'auth-change', recovery: 'auth-recovery-code' };

  async function nativeAccounts(action, userId) {
    const auth = await engine('auth-state');
    if (!auth.ok || auth.result.authenticated !== true) return;
    const me = auth.result.user;
    if (['add', 'edit', 'reset'].includes(action) && me.role !== 'admin') { nativeForm('TALVEK POS', 'Only administrators can manage staff.'); return; }
    let target = me;
    if (action === 'edit' || action === 'reset') {
      const users = await engine('auth-users');
      if (!users.ok) { nativeForm('TALVEK POS', users.error); return; }
      target = (users.result.users || []).find(u => typeof u.id === 'string' && u.id === userId && u.id !== me.id);
      if (!target) { nativeForm('TALVEK POS', 'Choose another staff account.'); return; }
    }
    const filled = config.accountForms[action];
    if (!FORM_PATHS[action] || !filled) return;
    const body = { ...filled, current_password: config.signIn.password };
    if (action === 'edit' || action === 'reset') body.id = target.id;
    const answer = await engine(FORM_PATHS[action], body);
    state.forms.push({ title: action, body, response: answer });
  }

  async function accountWindow(run) {
    if (state.accountOpening) return fail('The account popup is already open.');
    state.accountOpening = true;
    try {
      await run();
      return await engine('auth-state');
    } finally {
      state.accountOpening = false;
    }
  }

  /* ---- Window frame ---- */
  const MODES = ['drag', 'left', 'right', 'top', 'bottom', 'top-left', 'top-right', 'bottom-left', 'bottom-right'];

  function movedFrame(start, mode, dx, dy) {
    const r = { ...start };
    if (mode === 'drag') return { left: r.left + dx, top: r.top + dy, right: r.right + dx, bottom: r.bottom + dy };
    if (mode.includes('left')) r.left += dx;
    if (mode.includes('right')) r.right += dx;
    if (mode.includes('top')) r.top += dy;
    if (mode.includes('bottom')) r.bottom += dy;
    if (r.right - r.left < 360) { if (mode.includes('left')) r.left = r.right - 360; else r.right = r.left + 360; }
    if (r.bottom - r.top < 320) { if (mode.includes('top')) r.top = r.bottom - 320; else r.bottom = r.top + 320; }
    return r;
  }

  function windowRequest(body) {
    const action = text(body.action);
    state.windowLog.push(body);
    if (action !== 'begin-gesture' && action !== 'update-gesture') {
      if (action === 'maximize') state.maximized = !state.maximized;
      else if (action === 'close') later(userClosed);
      else if (!['minimize', 'state', ...MODES].includes(action)) return false;
      return true;
    }
    const id = text(body.id);
    if (id.length < 1 || id.length > 100) return false;
    if (action === 'begin-gesture') {
      if (!MODES.includes(body.mode)) return false;
      state.maximized = false;
      state.gesture = { id, mode: body.mode, start: { ...state.rect } };
      return true;
    }
    const valid = v => typeof v === 'number' && !Number.isNaN(v) && Math.abs(v) <= 10000;
    if (!state.gesture || state.gesture.id !== id || !valid(body.dx) || !valid(body.dy)) return false;
    state.rect = movedFrame(state.gesture.start, state.gesture.mode, Math.round(body.dx), Math.round(body.dy));
    return true;
  }

  /* ---- Close flow ---- */
  const CLOSE_SCRIPT_END = ";const report=error=>window.posRequest('desktop-close-result',{token:p.token,error}).catch(()=>{});Promise.resolve().then(()=>window.TALVEKAppClose.prepare(p.choice)).then(()=>report('')).catch(error=>report(error.message||'Receipt drafts could not finish saving.'));})()";

  function evaluate(script) { later(() => (0, eval)(script)); }

  function userClosed() {
    if (state.closeActive) return;
    const choice = config.closeChoice;
    state.forms.push({ title: 'Close TALVEK POS?', choice });
    if (choice !== 'keep' && choice !== 'discard') return;
    state.closeActive = true;
    closeHandler(choice);
  }

  function closeHandler(choice) {
    if (state.interfaceReady) {
      state.closeSequence += 1;
      state.closeToken = `close-${state.closeSequence}`;
      evaluate(`(()=>{const p=${JSON.stringify({ choice, token: state.closeToken })}${CLOSE_SCRIPT_END}`);
      return;
    }
    state.closeActive = false;
    if (choice === 'keep') windowClosed();
    else nativeForm('Company is opening', 'Wait for your company to open before discarding receipt tabs.');
  }

  function windowClosed() { state.closed = true; state.closing = true; }

  function closeResult(body) {
    const token = text(body.token);
    const error = text(body.error);
    if (!token || token !== state.closeToken || !state.closeActive) return fail('This close request is no longer active.');
    state.closeToken = '';
    const install = state.installOnClose;
    state.installOnClose = false;
    state.closeActive = false;
    if (error) {
      evaluate('window.TALVEKAppClose?.unlock()');
      nativeForm('POS remains open', error);
      return fail(error);
    }
    if (install) {
      state.closeActive = true;
      setTimeout(() => {
        state.closeActive = false;
        if (config.update.installStarts) { state.installed = true; windowClosed(); return; }
        evaluate('window.TALVEKAppClose?.unlock()');
        nativeForm('Update could not start', config.update.installError || 'No verified update is available to install.');
      }, 20);
      return ok({ installing: true });
    }
    later(windowClosed);
    return ok({ closing: true });
  }

  /* ---- Online state and updates ---- */
  const STAGE_MESSAGES = {
    idle: () => 'Updates are checked automatically.',
    current: () => 'You have the current POS version.',
    ready: v => `Version ${v} is ready to install.`,
    downloading: v => `Downloading version ${v}\u2026`,
    verifying: () => 'Verifying the downloaded update\u2026',
    offline: () => 'Could not check for updates. Checks will retry automatically.',
    error: () => 'The update will retry automatically.',
  };

  function onlineReport() {
    const u = config.update;
    const updater = { stage: u.stage, version: u.version, downloaded: u.downloaded, total: u.total, message: STAGE_MESSAGES[u.stage](u.version) };
    if (u.error) updater.error = u.error;
    return {
      available_version: ['ready', 'downloading', 'verifying'].includes(u.stage) ? u.version : '',
      checked_at: u.checkedAt,
      product: 'POS',
      support: { accent: '#d10101', name: 'TALVEK Support', number: '15550100' },
      sync: 'Local only \u00b7 device sync is not enabled',
      update_message: u.checkedAt ? (u.version ? `Version ${u.version} is available.` : 'You have the current POS version.') : 'Not checked yet',
      updater,
    };
  }

  /* ---- Hardware jobs, checked like the launcher before anything is "sent" ---- */
  const PAPERS = ['58', '80', 'A4', 'A4-landscape', 'A5', 'Letter'];

  function decodeBase64(value) {
    if (!/^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/.test(value)) return null;
    const binary = atob(value);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function setting(config, group, name) {
    const find = (o, key) => (o && typeof o === 'object' ? o[Object.keys(o).find(k => k.toLowerCase() === key.toLowerCase())] : undefined);
    return find(find(config, group), name);
  }

  function pngSize(bytes) {
    const signature = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
    if (bytes.length < 24 || signature.some((b, i) => bytes[i] !== b)) return null;
    const view = new DataView(bytes.buffer);
    return { width: view.getUint32(16), height: view.getUint32(20) };
  }

  function rasterPreview(bytes, width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    const image = ctx.createImageData(width, height);
    for (let i = 0; i < width * height; i += 1) {
      const on = bytes[(i / width | 0) * (width / 8) + ((i % width) >> 3)] & (0x80 >> ((i % width) & 7));
      image.data.fill(on ? 0 : 255, i * 4, i * 4 + 3);
      image.data[i * 4 + 3] = 255;
    }
    ctx.putImageData(image, 0, 0);
    return canvas.toDataURL('image/png');
  }

  function prepareJob(body, cfg) {
    let paper = setting(cfg, 'Receipt', 'paper');
    if (typeof body.paper === 'string') {
      if (!PAPERS.includes(body.paper)) return { refusal: 'Unsupported document paper' };
      paper = body.paper;
    }
    if (body.kind === 'drawer') {
      if (!setting(cfg, 'Drawer', 'Enabled')) return { refusal: 'Cash drawer is disabled. Configure it in Settings first.' };
      const command = String(setting(cfg, 'Drawer', 'Command') || '').replace(/\s+/g, '');
      if (command.length % 2 || /[^0-9a-fA-F]/.test(command)) return { refusal: 'Invalid controller command' };
      const serial = setting(cfg, 'Drawer', 'Connection') === 'usb-serial';
      if (serial && !command) return { refusal: 'Set the controller command from its manual' };
      const pulse = ['Pin', 'On', 'Off'].map(n => (Number(setting(cfg, 'Drawer', n)) & 255).toString(16).padStart(2, '0')).join('');
      return { job: { kind: 'drawer', serial, bytes: command || `1b70${pulse}` } };
    }
    if (setting(cfg, 'Printer', 'Mode') === 'escpos') {
      if (paper !== '58' && paper !== '80') return { refusal: 'ESC/POS needs 58 or 80 mm paper' };
      const raster = text(body.raster);
      if (raster.length > 4194304) return { refusal: 'Receipt is too large' };
      const bytes = decodeBase64(raster);
      if (!bytes) return { refusal: 'Invalid receipt raster' };
      const width = Math.trunc(typeof body.width === 'number' ? body.width : 0);
      const height = Math.trunc(typeof body.height === 'number' ? body.height : 0);
      if (width !== (paper === '80' ? 576 : 384)) return { refusal: 'Raster does not match saved paper size' };
      const copies = setting(cfg, 'Printer', 'Copies');
      if (height < 1 || height > 30000 || bytes.length !== height * width / 8 || copies < 1 || copies > 5) return { refusal: 'Invalid thermal receipt raster' };
      let ink = 0;
      for (const b of bytes) for (let v = b; v; v &= v - 1) ink += 1;
      let leftEdgeInk = 0;
      for (let row = 0; row < height; row += 1) if (bytes[row * width / 8] & 0xfc) leftEdgeInk += 1;
      return { job: { kind: 'print', mode: 'escpos', width, height, bytes: bytes.length, ink, leftEdgeInk, preview: rasterPreview(bytes, width, height) } };
    }
    const png = text(body.png);
    if (png.length > 25165824) return { refusal: 'Receipt is too large' };
    const bytes = decodeBase64(png);
    if (!bytes) return { refusal: 'Invalid receipt image' };
    const size = pngSize(bytes);
    if (!size || size.width < 1 || size.width > 2000 || size.height < 1 || size.height > 30000 || size.width * size.height > 32000000) {
      return { refusal: 'Invalid receipt image size' };
    }
    return { job: { kind: 'print', mode: 'driver', paper, width: size.width, height: size.height, preview: `data:image/png;base64,${png}` } };
  }

  async function hardware(body, raw) {
    if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return fail('Invalid hardware request');
    const id = text(body.id);
    const size = new TextEncoder().encode(id).length;
    if (size < 1 || size > 100 || (body.kind !== 'print' && body.kind !== 'drawer')) return fail('Invalid hardware job');
    const settings = await engine('peripheral-settings');
    if (settings.ok !== true) return settings;
    const prepared = prepareJob(body, settings.result);
    if (prepared.refusal) return fail(prepared.refusal);
    const begin = await engine('hardware-begin', { id, kind: body.kind, details: 'Saved peripheral configuration' });
    if (begin.ok !== true) return begin;
    if (!begin.result || typeof begin.result !== 'object') return fail('Could not record hardware job');
    if (begin.result.claimed !== true) return ok({ duplicate: true, status: begin.result.status });
    const failure = config.deviceError;
    state.jobs.push({ id, ...prepared.job, failed: failure });
    await engine('hardware-finish', { id, status: failure ? 'failed' : 'queued', details: failure || 'Command sent' });
    if (failure) return fail(`Hardware job was attempted: ${failure}. Check the device before printing or opening again.`);
    return ok({ queued: true });
  }

  /* ---- The action table ---- */
  function logoDataUri() {
    const canvas = document.createElement('canvas');
    canvas.width = 240;
    canvas.height = 240;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#1f6f5c';
    ctx.beginPath();
    ctx.arc(120, 120, 110, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = '#ffd166';
    ctx.fillRect(60, 96, 120, 80);
    ctx.fillStyle = '#fff';
    ctx.font = 'bold 54px sans-serif';
    ctx.textAlign = 'center';
    ctx.fillText('CS', 120, 82);
    return canvas.toDataURL('image/png');
  }

  const ACTIONS = {
    'desktop-logo': () => {
      if (config.logo === 'cancel') return ok({ cancelled: true });
      if (config.logo !== 'choose') return fail(config.logo);
      return ok({ name: 'corner-shop.png', uri: logoDataUri() });
    },
    'desktop-printers': () => (config.printersError ? fail(config.printersError) : ok(config.printers.slice())),
    'desktop-save': (body, raw) => {
      if (!raw || typeof raw !== 'object' || Array.isArray(raw)) return fail('Invalid export request.');
      const bytes = decodeBase64(text(body.content));
      if (!bytes || bytes.length > 268435456) return fail('Invalid export content.');
      if (config.saveDialog === 'cancel') return ok({ cancelled: true });
      const name = text(body.filename).split(/[\\/]/).pop();
      const path = `/home/shop/Documents/${name}`;
      state.saved.push({ filename: text(body.filename), path, text: new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes) });
      return ok({ saved: true, path });
    },
    'desktop-folder': () => ok({ opened: true }),
    'auth-window': body => accountWindow(() => { state.themes.push({ via: 'auth-window', theme: body.theme, colors: body.colors }); return nativeSignIn(text(body.previous_username)); }),
    'desktop-accounts': body => accountWindow(() => { state.themes.push({ via: 'desktop-accounts', theme: body.theme, colors: body.colors }); return nativeAccounts(text(body.action), text(body.user_id)); }),
    'online-check': () => { config.update.checkedAt = new Date().toISOString(); return ok(onlineReport()); },
    'online-state': () => ok(onlineReport()),
    'updates-check': () => {
      config.update.checkedAt = new Date().toISOString();
      if (config.update.afterCheck) Object.assign(config.update, config.update.afterCheck);
      return ok(onlineReport());
    },
    'updates-install': () => {
      if (!state.interfaceReady || config.update.stage !== 'ready') return fail('No verified update is available to install.');
      if (state.closeActive) return fail('Another close request is already active.');
      state.closeActive = true;
      state.installOnClose = true;
      closeHandler('keep');
      return ok({ preparing: true });
    },
    'desktop-info': () => ok({ data_folder: '/home/shop/Documents/TALVEK POS/Corner Shop', native: true, product: 'POS', release_identity: 'TALVEK_POS_VERSION=6.6.0', version: '6.6.0' }),
    'desktop-theme': body => { state.themes.push({ via: 'desktop-theme', theme: body.theme, colors: body.colors }); return ok({}); },
    'desktop-window': body => (windowRequest(body) ? ok({ maximized: state.maximized }) : fail('Unknown window action.')),
    'desktop-support': () => ok({ opened: true }),
    'desktop-website': () => ok({ opened: true }),
    'desktop-hardware': hardware,
    'desktop-ui-ready': (body, raw) => { state.interfaceReady = true; state.status = { detail: raw, stage: 'desktop-ui-ready' }; return ok({ recorded: true }); },
    'desktop-ui-error': (body, raw) => { state.status = { detail: raw, stage: 'desktop-ui-error' }; return ok({ recorded: true }); },
    'desktop-close-result': closeResult,
  };

  window.posStub = {
    config, state, engine,
    configure(changes) {
      for (const [key, value] of Object.entries(changes)) {
        if (value && typeof value === 'object' && !Array.isArray(value) && config[key] && typeof config[key] === 'object') Object.assign(config[key], value);
        else config[key] = value;
      }
    },
    /* The user clicks the window's close button (WM_CLOSE without the page). */
    closeWindow(choice) { if (choice) config.closeChoice = choice; userClosed(); },
    paths() { return state.calls.map(c => c.path); },
    callsTo(path) { return state.calls.filter(c => c.path === path); },
  };
})();
