import { mount } from 'svelte';
import './styles/index.css';
import App from './App.svelte';
import { appStore } from './lib/stores/app.svelte.js';

// Start-up talks to the back end while the frame is built: the first frame costs tens
// of milliseconds of script, time the back end uses to answer. The frame stays hidden
// until the page wears the stored theme (the default after a failed start-up), so a
// light desktop never has it laid out and drawn dark only to be drawn again in light;
// a window that has not answered within firstFrameWaitMs gets it shown as it is.
// app_ready goes out once start-up and the frame are done.
const firstFrameWaitMs = 300;
const target = document.getElementById('app');
target.hidden = true;
const started = appStore.init();
mount(App, { target, props: { started } });
const waited = new Promise((resolve) => setTimeout(resolve, firstFrameWaitMs));
Promise.race([appStore.themed, waited]).then(() => (target.hidden = false));
