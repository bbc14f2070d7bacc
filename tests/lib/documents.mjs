// KZV documents that the Chromium and the GTK tests share.

/**
 * A long plan: sixty named roles of Lena Schäfer (id 2), which with the media record's step make
 * 61 steps, for media record `mediaId`.
 */
export function sixtyRoles(mediaId) {
  const namedRoles = Array.from({ length: 60 }, (_, i) => ({
    roleName: `Rolle ${i + 1}`, germanVoice: 'Lena Schäfer', originalVoice: null, roleType: 'main', sourceQuality: 'confirmed', episodes: '1',
    personLink: 2, personLinkName: 'Lena Schäfer',
  }));
  return { mediaId, namedRoles, ensembleRoles: [], crewRoles: [], studios: [], publishers: [], metadata: [], flags: [] };
}
