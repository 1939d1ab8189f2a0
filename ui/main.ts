import { createApp } from 'vue';
import App from './shell/App.vue';
import { cargarInvitacion } from './preferencias/invitacion';
import './styles/base.css';

// The stored invitation decides the first screen: the page shows nothing until it is known.
void cargarInvitacion().then(() => createApp(App).mount('#app'));
