'use strict';
// The station's status, refreshed every two seconds.
(() => {
  function text(id, value) {
    document.getElementById(id).textContent = value;
  }

  async function refresh() {
    try {
      const { body } = await Warden.getJson('/api/status');
      text('clock', body.time);
      text('monitoring', body.monitoring ? '正在监控录像中' : '已停止');
      text('time', body.time);
      text('segment', body.segment ? body.segment.start : '—');
      text('hours', body.segment ? (body.segment.hours ? body.segment.hours + ' 小时' : '不分段') : '—');
      text('free', Warden.bytes(body.freeBytes));
      text('lost', body.lostCameras.length ? body.lostCameras.join('、') : '无');
      text('notice', body.notice || '—');
      const list = document.getElementById('cameras');
      list.replaceChildren();
      if (body.cameras.length === 0) {
        list.append(Warden.element('li', 'empty', '没有正在监控的摄像头'));
      }
      for (const camera of body.cameras) {
        const item = Warden.element('li');
        item.dataset.state = camera.state;
        item.append(Warden.element('span', 'name', camera.name), ' ',
          Warden.element('span', 'state', Warden.stateText[camera.state] || camera.state));
        list.append(item);
      }
    } catch (e) {
      // Shown again at the next refresh.
    }
  }

  document.addEventListener('DOMContentLoaded', () => {
    refresh();
    setInterval(refresh, 2000);
  });
})();
