// Title backdrop: a night sky that fades into a warm horizon behind the title, with a slow shimmer
// low on the horizon. Drawn full-screen behind the scene; vUv runs from (0, 0) at the bottom left to
// (1, 1) at the top right of the view.
precision mediump float;

uniform float iTime;
varying vec2 vUv;

void main() {
    float height = clamp(vUv.y, 0.0, 1.0);
    vec3 horizon = vec3(0.95, 0.55, 0.30);
    vec3 dusk = vec3(0.32, 0.18, 0.45);
    vec3 night = vec3(0.03, 0.05, 0.16);
    vec3 colour = mix(horizon, dusk, smoothstep(0.0, 0.45, height));
    colour = mix(colour, night, smoothstep(0.4, 1.0, height));
    colour += 0.03 * sin(iTime * 0.5 + vUv.x * 6.2831853) * (1.0 - height);
    gl_FragColor = vec4(colour, 1.0);
}
