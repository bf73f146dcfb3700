// SPDX-License-Identifier: MIT
// Converting PNGs to CUT files away from the page's thread: quantising a photograph
// takes seconds, and the page must go on answering meanwhile. The page starts the
// worker from this function's text (with the module's and CutPictures' before it), since
// a page opened from disk may not load a worker's script file.
function cutWorkerMain(scope) {
  'use strict';
  let ready = null;
  let queue = Promise.resolve();
  let job = 0;
  let told = null;
  // The quantiser's progress, passed on to the page at each whole percent.
  const onProgress = (remapping, percent) => {
    const now = [remapping, Math.floor(percent)];
    if (told && told[0] === now[0] && told[1] === now[1]) return;
    told = now;
    scope.postMessage({ id: job, progress: { remapping, percent: now[1] } });
  };
  async function convert({ id, bytes }) {
    job = id;
    told = null;
    try {
      ready = ready || scope.CutWeb({ onProgress });
      const result = scope.CutPictures.encodePng(await ready, bytes);
      scope.postMessage({ id, result }, [result.cut.buffer, result.pal.buffer]);
    } catch (error) {
      // A module that ran out of memory is of no more use: the next picture gets a new one.
      ready = null;
      scope.postMessage({
        id,
        result: { error: 'the browser ran out of memory converting this picture (' + error + ')' },
      });
    }
  }
  // One picture at a time, in the order they came.
  scope.onmessage = (event) => {
    queue = queue.then(() => convert(event.data));
  };
}
