import { createApp } from 'vue';
import App from './shell/App.vue';
import './styles/base.css';

createApp(App).mount('#app');
