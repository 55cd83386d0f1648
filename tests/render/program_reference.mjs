// Prints the shader programs three.js r182 builds for a set of materials, lights and renderer settings, as JSON:
// the parameters WebGLPrograms.getParameters derives, the program cache key, the generated prefixes in full, and
// the length and FNV-1a 64 hash of the exact vertex and fragment texts WebGLProgram hands to the GL context.
// WebGLProgram only needs a context to compile, so a recording stand-in captures the texts given to shaderSource
// instead, and reports a program log so that three keeps its diagnostics (which hold the prefixes).
//
// Regenerate the committed reference with:
//   node tests/render/program_reference.mjs > tests/render/program_reference.json
// With --full the complete texts are printed too (for diffing a failing case; too large to commit).

import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname( fileURLToPath( import.meta.url ) );
const threeSrc = path.join( here, '..', '..', 'third_party_npm', 'node_modules', 'three', 'src' );
const load = ( file ) => import( pathToFileURL( path.join( threeSrc, file ) ).href );

const THREE = await load( 'Three.Core.js' );
const { WebGLPrograms } = await load( 'renderers/webgl/WebGLPrograms.js' );

// --- Stand-ins for the renderer pieces getParameters and WebGLProgram read ---

const recordedSources = [];
const recordingGl = {
	VERTEX_SHADER: 0x8B31,
	FRAGMENT_SHADER: 0x8B30,
	createProgram: () => ( {} ),
	createShader: ( type ) => ( { type } ),
	shaderSource: ( shader, text ) => recordedSources.push( text ),
	compileShader: () => {},
	attachShader: () => {},
	bindAttribLocation: () => {},
	linkProgram: () => {},
	// Consulted on the program's first use, which is when three records its diagnostics.
	LINK_STATUS: 0x8B82,
	ACTIVE_UNIFORMS: 0x8B86,
	ACTIVE_ATTRIBUTES: 0x8B89,
	getProgramParameter: ( program, name ) => ( name === 0x8B82 ? true : 0 ),
	getProgramInfoLog: () => 'recorded',
	getShaderInfoLog: () => '',
	deleteShader: () => {},
};

// The program log above makes three warn once per program.
console.warn = () => {};

function fnv1a64( text ) {

	let hash = 0xcbf29ce484222325n;
	for ( const byte of Buffer.from( text, 'utf8' ) ) {

		hash ^= BigInt( byte );
		hash = ( hash * 0x100000001b3n ) & 0xffffffffffffffffn;

	}

	return hash.toString( 16 ).padStart( 16, '0' );

}

const full = process.argv.includes( '--full' );

function makeRenderer( settings ) {

	return {
		getContext: () => recordingGl,
		getRenderTarget: () => settings.renderTarget ?? null,
		state: { buffers: { depth: { getReversed: () => false } } },
		toneMapping: settings.toneMapping ?? THREE.NoToneMapping,
		outputColorSpace: settings.outputColorSpace ?? THREE.SRGBColorSpace,
		shadowMap: { enabled: settings.shadowMapEnabled ?? false, type: settings.shadowMapType ?? THREE.PCFShadowMap },
		debug: { checkShaderErrors: true },
	};

}

const passThrough = { get: ( texture ) => texture ?? null };

function lightsState( counts = {} ) {

	const list = ( n ) => new Array( n ?? 0 ).fill( {} );
	return {
		directional: list( counts.dir ),
		point: list( counts.point ),
		spot: list( counts.spot ),
		spotLightMap: list( counts.spotMaps ),
		rectArea: list( counts.rectArea ),
		hemi: list( counts.hemi ),
		directionalShadowMap: list( counts.dirShadows ),
		pointShadowMap: list( counts.pointShadows ),
		spotShadowMap: list( counts.spotShadows ),
		numSpotLightShadowsWithMaps: counts.spotShadowsWithMaps ?? 0,
		numLightProbes: counts.probes ?? 0,
	};

}

function texture( channel = 0, extra = {} ) {

	const t = new THREE.Texture();
	t.channel = channel;
	Object.assign( t, extra );
	return t;

}

function cubeUvEnvMap( height ) {

	const t = new THREE.Texture();
	t.mapping = THREE.CubeUVReflectionMapping;
	t.image = { width: 3 * height, height };
	return t;

}

function cubeEnvMap( mapping = THREE.CubeReflectionMapping ) {

	const t = new THREE.CubeTexture();
	t.mapping = mapping;
	return t;

}

function boxGeometry( { tangents = false, colors4 = false, morph = null } = {} ) {

	const g = new THREE.BoxGeometry( 1, 1, 1 );
	if ( tangents ) g.setAttribute( 'tangent', new THREE.BufferAttribute( new Float32Array( 24 * 4 ), 4 ) );
	if ( colors4 ) g.setAttribute( 'color', new THREE.BufferAttribute( new Float32Array( 24 * 4 ), 4 ) );
	if ( morph ) {

		for ( const attribute of morph.attributes ) {

			g.morphAttributes[ attribute ] = [];
			for ( let i = 0; i < morph.count; i ++ ) {

				g.morphAttributes[ attribute ].push( new THREE.BufferAttribute( new Float32Array( 24 * 3 ), 3 ) );

			}

		}

	}

	return g;

}

// --- The cases ---

const cases = [];

function addCase( name, make ) {

	cases.push( { name, make } );

}

addCase( 'basic_default', () => ( { material: new THREE.MeshBasicMaterial() } ) );

addCase( 'basic_map_fog_alpha', () => {

	const material = new THREE.MeshBasicMaterial( {
		map: texture( 0 ), alphaMap: texture( 1 ), vertexColors: true, alphaTest: 0.5, transparent: true,
		side: THREE.DoubleSide, envMap: cubeEnvMap(), combine: THREE.MixOperation,
	} );
	material.name = 'Basic With Maps';
	return { material, fog: new THREE.Fog( 0xffffff, 1, 100 ) };

} );

addCase( 'lambert_lights_fogexp2', () => ( {
	material: new THREE.MeshLambertMaterial( { emissiveMap: texture( 1 ), lightMap: texture( 2 ), flatShading: true } ),
	lights: lightsState( { dir: 1, point: 2, hemi: 1 } ),
	fog: new THREE.FogExp2( 0x000000, 0.02 ),
} ) );

addCase( 'phong_normalmap_spot_shadows_aces', () => ( {
	material: new THREE.MeshPhongMaterial( {
		normalMap: texture( 0 ), specularMap: texture( 0 ), bumpMap: texture( 3 ), envMap: cubeEnvMap( THREE.CubeRefractionMapping ),
		dithering: true,
	} ),
	geometry: boxGeometry( { tangents: true } ),
	lights: lightsState( { spot: 2, spotShadows: 2, spotMaps: 1, spotShadowsWithMaps: 1, point: 1, pointShadows: 1 } ),
	shadows: [ {} ],
	renderer: { toneMapping: THREE.ACESFilmicToneMapping, shadowMapEnabled: true, shadowMapType: THREE.PCFShadowMap },
} ) );

addCase( 'standard_env_maps_skinned_morphed', () => ( {
	material: new THREE.MeshStandardMaterial( {
		roughnessMap: texture( 0 ), metalnessMap: texture( 0 ), aoMap: texture( 1 ), normalMap: texture( 0 ),
		normalMapType: THREE.ObjectSpaceNormalMap, displacementMap: texture( 0 ), emissiveMap: texture( 0 ),
	} ),
	object: 'skinned',
	geometry: boxGeometry( { morph: { attributes: [ 'position', 'normal' ], count: 3 } } ),
	environment: cubeUvEnvMap( 256 ),
	lights: lightsState( { dir: 2, dirShadows: 1, hemi: 1, probes: 1 } ),
	shadows: [ {} ],
	renderer: { toneMapping: THREE.ReinhardToneMapping, shadowMapEnabled: true, shadowMapType: THREE.VSMShadowMap },
} ) );

addCase( 'physical_all_layers', () => ( {
	material: new THREE.MeshPhysicalMaterial( {
		clearcoat: 1, clearcoatMap: texture( 0 ), clearcoatRoughnessMap: texture( 1 ), clearcoatNormalMap: texture( 0 ),
		sheen: 1, sheenColorMap: texture( 0 ), sheenRoughnessMap: texture( 0 ),
		transmission: 0.5, transmissionMap: texture( 0 ), thicknessMap: texture( 0 ),
		iridescence: 1, iridescenceMap: texture( 0 ), iridescenceThicknessMap: texture( 0 ),
		anisotropy: 0.5, anisotropyMap: texture( 0 ), dispersion: 0.2,
		specularColorMap: texture( 0 ), specularIntensityMap: texture( 0 ), alphaHash: true,
		envMap: cubeUvEnvMap( 512 ),
	} ),
	object: 'instanced',
	geometry: boxGeometry( { tangents: true, colors4: true } ),
	lights: lightsState( { rectArea: 1, point: 1, spot: 1 } ),
	renderer: { toneMapping: THREE.AgXToneMapping, outputColorSpace: THREE.LinearSRGBColorSpace },
	clipping: { numPlanes: 2, numIntersection: 1 },
} ) );

addCase( 'physical_into_render_target', () => ( {
	material: new THREE.MeshPhysicalMaterial( { transparent: true, premultipliedAlpha: true, vertexColors: true } ),
	renderer: { toneMapping: THREE.NeutralToneMapping, renderTarget: { isXRRenderTarget: false, texture: {} } },
} ) );

addCase( 'toon_gradient', () => ( {
	material: new THREE.MeshToonMaterial( { gradientMap: texture( 0 ), map: texture( 0 ) } ),
	lights: lightsState( { dir: 1 } ),
} ) );

addCase( 'matcap', () => ( { material: new THREE.MeshMatcapMaterial( { matcap: texture( 0 ) } ) } ) );

addCase( 'normal', () => ( { material: new THREE.MeshNormalMaterial( { flatShading: true } ) } ) );

addCase( 'points_sized', () => ( {
	material: new THREE.PointsMaterial( { map: texture( 0 ), size: 4 } ),
	object: 'points',
} ) );

addCase( 'sprite_map', () => ( {
	material: new THREE.SpriteMaterial( { map: texture( 0 ), alphaMap: texture( 0 ), rotation: 0.5, alphaTest: 0.1 } ),
} ) );

addCase( 'line_basic', () => ( { material: new THREE.LineBasicMaterial( { color: 0xff0000, map: texture( 0 ) } ) } ) );

addCase( 'shadow_catcher', () => ( {
	material: new THREE.ShadowMaterial( { opacity: 0.5 } ),
	lights: lightsState( { dir: 1, dirShadows: 1 } ),
	shadows: [ {} ],
	renderer: { shadowMapEnabled: true, shadowMapType: THREE.PCFShadowMap },
} ) );

addCase( 'depth_rgba', () => ( {
	material: new THREE.MeshDepthMaterial( { depthPacking: THREE.RGBADepthPacking, alphaMap: texture( 0 ) } ),
} ) );

addCase( 'depth_basic', () => ( { material: new THREE.MeshDepthMaterial() } ) );

addCase( 'distance', () => ( { material: new THREE.MeshDistanceMaterial() } ) );

addCase( 'shader_custom_glsl3', () => ( {
	material: new THREE.ShaderMaterial( {
		defines: { USE_WOBBLE: '', WOBBLE_COUNT: 3, DISABLED: false, ENABLED: true },
		uniforms: { iTime: { value: 0 } },
		vertexShader: 'varying vec2 vUv;\n#include <common>\nvoid main() {\n\tvUv = uv;\n\tgl_Position = projectionMatrix * modelViewMatrix * vec4( position, 1.0 );\n}\n',
		fragmentShader: 'precision highp float;\nuniform float iTime;\nin vec2 vUv;\nout vec4 fragColor;\nvoid main() { fragColor = vec4( vUv, sin( iTime ), 1.0 ); }\n',
		glslVersion: THREE.GLSL3,
		fog: true,
	} ),
	fog: new THREE.Fog( 0x000000, 1, 10 ),
} ) );

addCase( 'raw_shader', () => ( {
	material: new THREE.RawShaderMaterial( {
		defines: { SCALE: 2 },
		vertexShader: 'attribute vec3 position;\nuniform mat4 projectionMatrix;\nuniform mat4 modelViewMatrix;\nvoid main() { gl_Position = projectionMatrix * modelViewMatrix * vec4( position * float( SCALE ), 1.0 ); }\n',
		fragmentShader: 'precision mediump float;\nvoid main() { gl_FragColor = vec4( 1.0 ); }\n',
	} ),
} ) );

// --- Running them ---

function makeObject( kind, geometry, material ) {

	switch ( kind ) {

		case 'skinned': return new THREE.SkinnedMesh( geometry, material );
		case 'instanced': {

			const mesh = new THREE.InstancedMesh( geometry, material, 2 );
			mesh.setColorAt( 0, new THREE.Color( 1, 0, 0 ) );
			return mesh;

		}

		case 'points': return new THREE.Points( geometry, material );
		default: return new THREE.Mesh( geometry, material );

	}

}

function serialisable( parameters ) {

	const out = {};
	for ( const [ key, value ] of Object.entries( parameters ) ) {

		if ( value === undefined ) continue;
		if ( ( key === 'vertexShader' || key === 'fragmentShader' ) && parameters.shaderID ) continue;
		out[ key ] = value;

	}

	return out;

}

const results = [];
for ( const { name, make } of cases ) {

	const c = make();
	const renderer = makeRenderer( c.renderer ?? {} );
	const capabilities = { precision: 'highp', logarithmicDepthBuffer: false, getMaxPrecision: ( p ) => p };
	const extensions = { has: () => false };
	const clipping = c.clipping ?? { numPlanes: 0, numIntersection: 0 };
	const programs = new WebGLPrograms( renderer, passThrough, passThrough, extensions, capabilities, {}, clipping );

	const geometry = c.geometry ?? boxGeometry();
	const object = makeObject( c.object, geometry, c.material );
	const scene = { fog: c.fog ?? null, environment: c.environment ?? null };

	const parameters = programs.getParameters( c.material, c.lights ?? lightsState(), c.shadows ?? [], scene, object );
	const cacheKey = programs.getProgramCacheKey( parameters );

	recordedSources.length = 0;
	const program = programs.acquireProgram( parameters, cacheKey );
	const [ vertex, fragment ] = recordedSources;
	program.getUniforms(); // first use: fills program.diagnostics

	const result = {
		name,
		parameters: serialisable( parameters ),
		cacheKey,
		rendererOutputColorSpace: renderer.outputColorSpace,
		vertexPrefix: program.diagnostics.vertexShader.prefix,
		fragmentPrefix: program.diagnostics.fragmentShader.prefix,
		vertexLength: Buffer.byteLength( vertex, 'utf8' ),
		vertexHash: fnv1a64( vertex ),
		fragmentLength: Buffer.byteLength( fragment, 'utf8' ),
		fragmentHash: fnv1a64( fragment ),
	};
	if ( full ) Object.assign( result, { vertex, fragment } );
	results.push( result );

}

process.stdout.write( JSON.stringify( { three: THREE.REVISION, cases: results }, null, '\t' ) + '\n' );
