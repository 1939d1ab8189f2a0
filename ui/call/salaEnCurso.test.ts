import { describe, expect, it } from 'vitest';
import { crearSala } from './salaEnCurso';

// The light room has only the features installed on it; a feature the page uses and the room
// lacks would fail only when a person uses it.
describe('crearSala', () => {
  it('gives a room with the chat streams and screen sharing the page uses', async () => {
    const sala = crearSala({});
    try {
      for (const metodo of ['registerTextStreamHandler', 'registerByteStreamHandler'] as const) {
        expect(typeof sala[metodo], metodo).toBe('function');
      }
      for (const metodo of ['sendText', 'streamBytes', 'setScreenShareEnabled', 'setMicrophoneEnabled'] as const) {
        expect(typeof sala.localParticipant[metodo], metodo).toBe('function');
      }
    } finally {
      await sala.disconnect();
    }
  });
});
