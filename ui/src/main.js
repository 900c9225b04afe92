import { mount } from 'svelte';
import './styles/index.css';
import App from './App.svelte';
import { appStore } from './lib/stores/app.svelte.js';

// Start-up talks to the back end while the frame is drawn: the first frame costs tens
// of milliseconds of script, time the back end uses to answer. The frame shows the
// initial state at once and sends app_ready once both are done.
const started = appStore.init();
mount(App, { target: document.getElementById('app'), props: { started } });
