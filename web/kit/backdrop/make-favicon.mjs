// @ts-nocheck -- a developer tool run by hand with Node, outside the front end
// Draws the window and tab icon (64 x 64, with transparency) as a PAM file; `cwebp -lossless`
// then `dwebp` turn it into web/static/favicon.png:
//   node web/kit/backdrop/make-favicon.mjs /tmp/favicon.pam
//   cwebp -lossless /tmp/favicon.pam -o /tmp/favicon.webp && dwebp /tmp/favicon.webp -o web/static/favicon.png
import { writeFileSync } from 'node:fs';

const S = 64;
const SUB = 4; // samples per pixel side, for smooth edges

function hsl(h, s, l) {
	const a = s * Math.min(l, 1 - l);
	const f = (n) => {
		const k = (n + h / 30) % 12;
		return l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
	};
	return [f(0), f(8), f(4)];
}

function insideRoundedSquare(x, y, r) {
	const cx = Math.min(Math.max(x, r), S - r);
	const cy = Math.min(Math.max(y, r), S - r);
	return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

function distToSegment(px, py, ax, ay, bx, by) {
	const dx = bx - ax;
	const dy = by - ay;
	const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
	return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A "K": one upright and two arms meeting at its middle.
const strokes = [
	[22, 16, 22, 48],
	[23, 33, 43, 16],
	[28, 29, 43, 48]
];
const half = 4.2;

const out = Buffer.alloc(S * S * 4);
for (let y = 0; y < S; y++) {
	for (let x = 0; x < S; x++) {
		let cover = 0;
		let ink = 0;
		for (let sy = 0; sy < SUB; sy++) {
			for (let sx = 0; sx < SUB; sx++) {
				const px = x + (sx + 0.5) / SUB;
				const py = y + (sy + 0.5) / SUB;
				if (!insideRoundedSquare(px, py, 14)) continue;
				cover++;
				if (strokes.some((s) => distToSegment(px, py, ...s) <= half)) ink++;
			}
		}
		const n = SUB * SUB;
		const t = (x + y) / (2 * S);
		const bg = hsl(259 + 30 * t, 0.74, 0.6 - 0.18 * t);
		const a = cover / n;
		const w = cover ? ink / cover : 0;
		const o = (y * S + x) * 4;
		for (let i = 0; i < 3; i++) out[o + i] = Math.round((bg[i] * (1 - w) + w) * 255);
		out[o + 3] = Math.round(a * 255);
	}
}
const header = `P7\nWIDTH ${S}\nHEIGHT ${S}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n`;
writeFileSync(process.argv[2] ?? 'favicon.pam', Buffer.concat([Buffer.from(header), out]));
