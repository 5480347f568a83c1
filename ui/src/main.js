// The page's script: the stores exist once this module graph has run, then
// the app root is mounted into #app.
import { mount } from 'svelte';
import './app.css';
import App from './App.svelte';
import { exposeForAutomation } from './lib/shell/automation.js';
import { trackFocusSource } from './lib/shell/focus-ring.js';

exposeForAutomation();
trackFocusSource();

mount(App, { target: document.getElementById('app') });
