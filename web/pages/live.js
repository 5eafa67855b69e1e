'use strict';
// The live grid: each camera's newest picture up to five times a second, its name and state,
// the station's time, and the toolbar's three commands.
(() => {
  const interval = 200;
  const cells = [];
  let cameraKey = '';

  function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // Fetches camera i's pictures one after another: a slow link gets fewer, never a backlog.
  async function pump(cell) {
    let tag = null;
    while (!cell.stopped) {
      const started = performance.now();
      if (!document.hidden) {
        try {
          const headers = tag ? { 'If-None-Match': tag } : {};
          const response = await fetch('/api/cameras/' + cell.index + '/snapshot.jpg', {
            cache: 'no-store', credentials: 'same-origin', headers,
          });
          if (response.status === 401) {
            location.href = '/login';
            return;
          }
          if (response.status === 200) {
            tag = response.headers.get('ETag');
            const url = URL.createObjectURL(await response.blob());
            const old = cell.url;
            cell.url = url;
            cell.img.src = url;
            cell.img.dataset.frame = tag || '';
            if (old) {
              URL.revokeObjectURL(old);
            }
          }
        } catch (e) {
          // The station may be restarting: try again at the next turn.
        }
      }
      await sleep(Math.max(0, interval - (performance.now() - started)));
    }
  }

  function build(cameras) {
    for (const cell of cells) {
      cell.stopped = true;
    }
    cells.length = 0;
    const grid = document.getElementById('grid');
    grid.replaceChildren();
    cameras.forEach((camera) => {
      const figure = Warden.element('figure', 'cell');
      figure.id = 'cam' + camera.index;
      const img = Warden.element('img');
      img.alt = camera.name;
      const caption = Warden.element('figcaption');
      const name = Warden.element('span', 'name', camera.name);
      const state = Warden.element('span', 'state');
      caption.append(name, state);
      figure.append(img, caption);
      grid.append(figure);
      const cell = { index: camera.index, figure, img, state, stopped: false, url: null };
      cells.push(cell);
      pump(cell);
    });
  }

  async function refresh() {
    try {
      const { body } = await Warden.getJson('/api/status');
      document.getElementById('clock').textContent = body.time;
      const summary = document.getElementById('summary');
      summary.textContent = body.monitoring ? '正在监控录像中……' : '监控录像已停止';
      summary.dataset.monitoring = body.monitoring ? '1' : '0';
      const key = JSON.stringify(body.cameras.map((c) => c.name));
      if (key !== cameraKey) {
        cameraKey = key;
        build(body.cameras);
      }
      body.cameras.forEach((camera, i) => {
        const cell = cells[i];
        if (cell) {
          cell.figure.dataset.state = camera.state;
          cell.state.textContent = Warden.stateText[camera.state] || camera.state;
        }
      });
    } catch (e) {
      // Shown again at the next refresh.
    }
  }

  const done = {
    start: '已开始监控录像。',
    stop: '已停止监控录像。',
    photos: '已拍取照片，正在保存。',
  };

  document.addEventListener('DOMContentLoaded', () => {
    for (const button of document.querySelectorAll('button[data-command]')) {
      button.addEventListener('click', async () => {
        const command = button.dataset.command;
        const result = document.getElementById('result');
        result.textContent = '……';
        button.disabled = true;
        try {
          const { status, body } = await Warden.post('/api/' + command);
          result.textContent = status === 202 ? done[command] : body.error || '失败（' + status + '）';
          result.dataset.outcome = status === 202 ? 'done' : 'refused';
        } catch (e) {
          result.textContent = '无法连接本机。';
        }
        button.disabled = false;
        setTimeout(refresh, 500);
      });
    }
    refresh();
    setInterval(refresh, 1000);
  });
})();
