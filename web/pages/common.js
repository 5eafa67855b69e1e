'use strict';
// What every page after sign-in shares: the session's token, requests, the header, numbers.
const Warden = (() => {
  let tokenPromise = null;

  function signIn() {
    location.href = '/login';
    throw new Error('signed out');
  }

  async function getJson(url) {
    const response = await fetch(url, { cache: 'no-store', credentials: 'same-origin' });
    if (response.status === 401) {
      signIn();
    }
    return { status: response.status, body: await response.json() };
  }

  function token() {
    if (!tokenPromise) {
      tokenPromise = getJson('/api/session').then((r) => r.body.token || '');
    }
    return tokenPromise;
  }

  // A change: POST with the session's token.
  async function post(url) {
    const response = await fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'X-Warden-Token': await token() },
    });
    if (response.status === 401) {
      signIn();
    }
    let body = {};
    try {
      body = await response.json();
    } catch (e) {
      body = {};
    }
    return { status: response.status, body };
  }

  function bytes(n) {
    if (n === null || n === undefined || n < 0) {
      return '未知';
    }
    const units = ['B', 'KB', 'MB', 'GB', 'TB'];
    let i = 0;
    let v = n;
    while (v >= 1024 && i < units.length - 1) {
      v /= 1024;
      i += 1;
    }
    return (i === 0 ? v : v.toFixed(1)) + ' ' + units[i];
  }

  function duration(seconds) {
    const s = Math.round(seconds);
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    const pad = (x) => String(x).padStart(2, '0');
    return (h > 0 ? h + ':' + pad(m) : m) + ':' + pad(s % 60);
  }

  const stateText = {
    recording: '录像中',
    live: '未录像',
    lost: '信号中断',
    waiting: '等待画面',
  };

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) {
      e.className = className;
    }
    if (text !== undefined) {
      e.textContent = text;
    }
    return e;
  }

  // Bars of a recording's activity: orange where it reaches the event threshold, red marks on
  // top for seconds with faces.
  // strip: the percent of the picture changed, bar by bar; threshold: where an event begins.
  function drawStrip(canvas, strip, faces, threshold) {
    const eventThreshold = threshold > 0 ? threshold : 1;
    const scale = window.devicePixelRatio || 1;
    const width = canvas.clientWidth || canvas.width;
    const height = canvas.clientHeight || canvas.height;
    canvas.width = Math.round(width * scale);
    canvas.height = Math.round(height * scale);
    const g = canvas.getContext('2d');
    g.setTransform(scale, 0, 0, scale, 0, 0);
    g.fillStyle = '#eef0f3';
    g.fillRect(0, 0, width, height);
    const n = strip.length;
    if (n === 0) {
      return;
    }
    const top = Math.max(3 * eventThreshold, ...strip);
    const w = width / n;
    for (let i = 0; i < n; i += 1) {
      const h = Math.max(strip[i] > 0 ? 1 : 0, (strip[i] / top) * (height - 4));
      g.fillStyle = strip[i] >= eventThreshold ? '#f08c00' : '#8aa4c8';
      g.fillRect(i * w, height - h, Math.max(1, w - 0.5), h);
      if (faces[i]) {
        g.fillStyle = '#d62828';
        g.fillRect(i * w, 0, Math.max(1, w - 0.5), 3);
      }
    }
  }

  document.addEventListener('DOMContentLoaded', () => {
    const page = document.body.dataset.page;
    for (const link of document.querySelectorAll('nav a')) {
      if (link.dataset.page === page) {
        link.classList.add('current');
        link.setAttribute('aria-current', 'page');
      }
    }
    token().then((t) => {
      for (const input of document.querySelectorAll('input[name=token]')) {
        input.value = t;
      }
    }).catch(() => {});
  });

  return { getJson, post, bytes, duration, stateText, element, drawStrip };
})();
