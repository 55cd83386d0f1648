// Build step: reads the GLSL shader chunks and the shader library of the installed three@0.182.0 npm package and
// writes them as C++ string tables (ShaderTables.cpp). The texts are taken by importing three's own modules, so
// every chunk is exactly the string three.js compiles, template-literal escapes included.
//
// Usage: node embed_shaders.mjs <three package dir> <output .cpp>
// Exits with status 1 and one clear message when the package is missing or has another version.

import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { cppString } from './cpp_text.mjs';

const kRequiredVersion = '0.182.0';

function fail( message ) {

	process.stderr.write( `embed_shaders: ${message}\n` );
	process.exit( 1 );

}

const [ threeDir, outFile ] = process.argv.slice( 2 );
if ( ! threeDir || ! outFile ) fail( 'usage: node embed_shaders.mjs <three package dir> <output .cpp>' );

const packageJson = path.join( threeDir, 'package.json' );
if ( ! fs.existsSync( packageJson ) ) {

	fail( `the npm package three@${kRequiredVersion} is not installed at ${threeDir}; ` +
		'run scripts/setup.sh (it installs it into third_party_npm/), or point -DTHREEJS_DIR at an installed copy' );

}

const version = JSON.parse( fs.readFileSync( packageJson, 'utf8' ) ).version;
if ( version !== kRequiredVersion ) {

	fail( `${threeDir} holds three@${version}, but the renderer's shaders must come from three@${kRequiredVersion}; ` +
		'run scripts/setup.sh to install the right version' );

}

const shadersDir = path.join( threeDir, 'src', 'renderers', 'shaders' );
const { ShaderChunk } = await import( pathToFileURL( path.join( shadersDir, 'ShaderChunk.js' ) ).href );
const { ShaderLib } = await import( pathToFileURL( path.join( shadersDir, 'ShaderLib.js' ) ).href );
// Programs of the renderer's own passes that three keeps outside ShaderChunk (not includable).
const vsm = await import( pathToFileURL( path.join( shadersDir, 'ShaderLib', 'vsm.glsl.js' ) ).href );
// ShaderMaterial's code when a material gives none (three imports these two files directly, not through ShaderChunk).
const defaultProgram = {
	vertex: ( await import( pathToFileURL( path.join( shadersDir, 'ShaderChunk', 'default_vertex.glsl.js' ) ).href ) ).default,
	fragment: ( await import( pathToFileURL( path.join( shadersDir, 'ShaderChunk', 'default_fragment.glsl.js' ) ).href ) ).default,
};
// The split-sum DFG lookup table physically based materials sample (16 x 16 RG half floats).
const { getDFGLUT } = await import( pathToFileURL( path.join( shadersDir, 'DFGLUTData.js' ) ).href );

function cppNumber( value ) {

	if ( ! Number.isFinite( value ) ) throw new Error( `non-finite uniform default ${value}` );
	const text = String( value );
	return /[.e]/.test( text ) ? text : text + '.0';

}

// Default values of ShaderLib uniforms, flattened into one pool of doubles.
const valuePool = [];

function describeUniform( name, uniform ) {

	const value = uniform.value;
	let kind;
	let values = [];

	if ( value === null ) kind = 'Texture';
	else if ( typeof value === 'number' ) {

		kind = 'Float';
		values = [ value ];

	} else if ( typeof value === 'boolean' ) {

		kind = 'Bool';
		values = [ value ? 1 : 0 ];

	} else if ( Array.isArray( value ) ) kind = 'Array';
	else if ( value.isColor ) {

		kind = 'Color';
		values = [ value.r, value.g, value.b ];

	} else if ( value.isVector2 ) {

		kind = 'Vec2';
		values = [ value.x, value.y ];

	} else if ( value.isVector3 ) {

		kind = 'Vec3';
		values = [ value.x, value.y, value.z ];

	} else if ( value.isVector4 ) {

		kind = 'Vec4';
		values = [ value.x, value.y, value.z, value.w ];

	} else if ( value.isMatrix3 ) {

		kind = 'Mat3';
		values = Array.from( value.elements );

	} else if ( value.isMatrix4 ) {

		kind = 'Mat4';
		values = Array.from( value.elements );

	} else throw new Error( `uniform ${name}: unknown value type` );

	const offset = valuePool.length;
	valuePool.push( ...values );
	return `\t{ "${name}", UniformKind::${kind}, ${offset}, ${values.length} },`;

}

const chunkNames = Object.keys( ShaderChunk ).sort();

// The shader library ids and the chunk pair each one uses (three keeps them as ShaderChunk.<file>_vert/_frag).
const libEntries = [];
for ( const id of Object.keys( ShaderLib ) ) {

	const entry = ShaderLib[ id ];
	// Some libraries share a text (cube and backgroundCube have the same vertex shader): prefer the chunk named
	// after the library id.
	const findChunk = ( suffix, text ) => {

		const candidates = chunkNames.filter( ( n ) => n.endsWith( suffix ) && ShaderChunk[ n ] === text );
		const preferred = [ id, 'mesh' + id, 'line' + id ].map( ( base ) => base + suffix );
		return candidates.find( ( n ) => preferred.includes( n ) ) || candidates[ 0 ];

	};

	const vertexChunk = findChunk( '_vert', entry.vertexShader );
	const fragmentChunk = findChunk( '_frag', entry.fragmentShader );
	if ( ! vertexChunk || ! fragmentChunk ) throw new Error( `ShaderLib.${id}: shader texts are not shader chunks` );
	libEntries.push( { id, vertexChunk, fragmentChunk, uniforms: entry.uniforms } );

}

libEntries.sort( ( a, b ) => ( a.id < b.id ? - 1 : a.id > b.id ? 1 : 0 ) );

const out = [];
out.push( `// Generated at build time by engine/render/shaders/embed_shaders.mjs from three@${version}. Do not edit.` );
out.push( '#include "engine/render/shaders/ShaderTables.h"' );
out.push( '' );
out.push( 'namespace korvanix::render::shadertables {' );
out.push( '' );
out.push( `const char* const kThreeVersion = "${version}";` );
out.push( '' );
out.push( '// Sorted by name.' );
out.push( `const ChunkEntry kChunks[] = {` );
for ( const name of chunkNames ) {

	const text = ShaderChunk[ name ];
	out.push( `\t{ "${name}",\n${cppString( text, '\t\t' )},\n\t\t${Buffer.byteLength( text, 'utf8' )} },` );

}

out.push( '};' );
out.push( `const size_t kChunkCount = ${chunkNames.length};` );
out.push( '' );

const uniformLines = [];
const libLines = [];
for ( const entry of libEntries ) {

	const first = uniformLines.length;
	for ( const [ name, uniform ] of Object.entries( entry.uniforms ) ) uniformLines.push( describeUniform( name, uniform ) );
	libLines.push( `\t{ "${entry.id}", "${entry.vertexChunk}", "${entry.fragmentChunk}", ${first}, ${uniformLines.length - first} },` );

}

out.push( `const double kUniformValues[] = {` );
for ( let i = 0; i < valuePool.length; i += 8 ) out.push( '\t' + valuePool.slice( i, i + 8 ).map( cppNumber ).join( ', ' ) + ',' );
out.push( '};' );
out.push( '' );
out.push( 'const UniformDefault kUniforms[] = {' );
out.push( ...uniformLines );
out.push( '};' );
out.push( `const size_t kUniformCount = ${uniformLines.length};` );
out.push( '' );
out.push( '// Sorted by id.' );
out.push( 'const LibEntry kLib[] = {' );
out.push( ...libLines );
out.push( '};' );
out.push( `const size_t kLibCount = ${libLines.length};` );
out.push( '' );
out.push( '// Sorted by name.' );
out.push( 'const InternalProgram kInternalPrograms[] = {' );
for ( const [ name, program ] of [ [ 'default', defaultProgram ], [ 'vsm', vsm ] ] ) {

	out.push( `\t{ "${name}",\n${cppString( program.vertex, '\t\t' )},\n\t\t${Buffer.byteLength( program.vertex, 'utf8' )},` );
	out.push( `${cppString( program.fragment, '\t\t' )},\n\t\t${Buffer.byteLength( program.fragment, 'utf8' )} },` );

}

out.push( '};' );
out.push( 'const size_t kInternalProgramCount = 2;' );
out.push( '' );

const lut = getDFGLUT();
const lutData = Array.from( lut.image.data );
if ( lut.image.width !== 16 || lut.image.height !== 16 || lutData.length !== 16 * 16 * 2 ) throw new Error( 'unexpected DFG LUT layout' );
out.push( '// Half floats, row by row, two per texel (scale, bias).' );
out.push( 'const uint16_t kDfgLut[512] = {' );
for ( let i = 0; i < lutData.length; i += 16 ) out.push( '\t' + lutData.slice( i, i + 16 ).map( ( v ) => '0x' + v.toString( 16 ).padStart( 4, '0' ) ).join( ', ' ) + ',' );
out.push( '};' );
out.push( '' );
out.push( '} // namespace korvanix::render::shadertables' );
out.push( '' );

const text = out.join( '\n' );

// Rewriting an unchanged file would recompile it on every build.
if ( ! fs.existsSync( outFile ) || fs.readFileSync( outFile, 'utf8' ) !== text ) {

	fs.mkdirSync( path.dirname( outFile ), { recursive: true } );
	fs.writeFileSync( outFile + '.tmp', text );
	fs.renameSync( outFile + '.tmp', outFile );

}
