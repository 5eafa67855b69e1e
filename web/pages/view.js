'use strict';
// One recording as frames at a chosen time: the slider, its activity strip and the events.
(() => {
  const params = new URLSearchParams(location.search);
  const id = Number(params.get('id'));
  const day = params.get('day') || '';
  let recording = null;
  let threshold = 0;
  let pending = null;
  let loading = false;

  function timeOfDay(start, seconds) {
    const [h, m, s] = start.split(':').map(Number);
    const total = (h * 3600 + m * 60 + s + Math.floor(seconds)) % 86400;
    const pad = (x) => String(x).padStart(2, '0');
    return pad(Math.floor(total / 3600)) + ':' + pad(Math.floor(total / 60) % 60) + ':' + pad(total % 60);
  }

  // Shows the frame at `t`; while one loads, only the newest wish waits.
  function showAt(t) {
    pending = t;
    if (loading) {
      return;
    }
    loading = true;
    const at = pending;
    pending = null;
    const frame = document.getElementById('frame');
    frame.onload = frame.onerror = () => {
      loading = false;
      frame.dataset.at = String(at);
      if (pending !== null) {
        showAt(pending);
      }
    };
    frame.src = '/api/recordings/' + id + '/frame.jpg?t=' + at;
    document.getElementById('seek').value = String(at);
    document.getElementById('at').textContent =
      (recording ? timeOfDay(recording.start, at) + '  ' : '') + Warden.duration(at) + ' / ' +
      (recording ? Warden.duration(recording.seconds) : '');
    history.replaceState(null, '', '?day=' + encodeURIComponent(day) + '&id=' + id + '&t=' + at);
  }

  function jump(forward) {
    if (!recording) {
      return;
    }
    const now = Number(document.getElementById('seek').value);
    const starts = recording.events.map((e) => e.at);
    const target = forward ? starts.find((s) => s > now) : [...starts].reverse().find((s) => s < now);
    if (target !== undefined) {
      showAt(target);
    }
  }

  document.addEventListener('DOMContentLoaded', async () => {
    const seek = document.getElementById('seek');
    document.getElementById('download').href = '/api/recordings/' + id + '/file';
    seek.addEventListener('input', () => showAt(Number(seek.value)));
    document.getElementById('previous').addEventListener('click', () => jump(false));
    document.getElementById('next').addEventListener('click', () => jump(true));
    try {
      const { body } = await Warden.getJson('/api/recordings?day=' + encodeURIComponent(day));
      recording = body.recordings.find((r) => r.id === id) || null;
      threshold = body.threshold;
    } catch (e) {
      recording = null;
    }
    if (recording) {
      document.getElementById('title').textContent =
        day + ' ' + recording.start + '  ' + (recording.name || '摄像头 ' + recording.camera);
      seek.max = String(Math.max(0, Math.floor(recording.seconds)));
      Warden.drawStrip(document.getElementById('strip'), recording.strip, recording.faces,
        threshold);
    }
    showAt(Number(params.get('t') || 0));
  });
})();
