// The least page that holds a call: it joins with livekit-client (its full entry, as an app
// would), publishes the microphone and plays every voice; no framework, no views. The reference
// of the host's processor in a call. Address and token come in the fragment.
import { Room, RoomEvent, Track } from 'livekit-client';

const parametros = new URLSearchParams(location.hash.slice(1));
const sala = new Room();
sala.on(RoomEvent.TrackSubscribed, (pista) => {
  if (pista.kind === Track.Kind.Audio) document.body.appendChild(pista.attach());
});
await sala.connect(parametros.get('url'), parametros.get('token'));
await sala.localParticipant.setMicrophoneEnabled(true);
document.title = 'unida';
