import { mount } from 'svelte';
import './styles/index.css';
import App from './App.svelte';
import { startFinished } from './lib/stores/after-start.js';
import { appStore } from './lib/stores/app.svelte.js';
import { laterStyles } from './styles/later.js';
import { addFullTypeface } from './styles/typeface.js';

// The shell carries start-up's data in with the page: appStore.init() then fills the
// stores before it returns, and the frame is mounted once, with them. Whatever was not
// carried is asked while the frame is drawn (the first frame costs tens of milliseconds
// of script, time the back end uses to answer); the frame shows the initial state at
// once. It sends app_ready once both are done.
const started = appStore.init();
mount(App, { target: document.getElementById('app'), props: { started } });

// The full typeface and the later screens' styles are not the first screen's: they
// come once it is up.
startFinished.then(() => {
  addFullTypeface();
  laterStyles();
});
