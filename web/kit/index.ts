// The UI kit in one import; every piece also stands alone in its own folder.
export { cn, type ClassValue } from './utils/cn';
export { createElementId } from './utils/id';
export { focusRing } from './utils/focus';
export {
	NESTING_LEVEL_KEY,
	getNestingLevel,
	setNestingLevel,
	levelBackground
} from './nesting/level';
export { ripple, rippleRadius } from './ripple/ripple';
export { buttonVariants, type ButtonVariant, type ButtonSize, type ButtonIconSize } from './button/variants';
export { default as Button } from './button/Button.svelte';
export { default as LinkButton } from './link-button/LinkButton.svelte';
export { default as Card } from './card/Card.svelte';
export { default as Notice } from './notice/Notice.svelte';
export { default as Modal } from './modal/Modal.svelte';
export { default as Input } from './input/Input.svelte';
export { default as FormField } from './form-field/FormField.svelte';
export { default as Checkbox } from './checkbox/Checkbox.svelte';
export { default as PageHeader } from './page-header/PageHeader.svelte';
export { default as PageContent } from './page-content/PageContent.svelte';
export { default as Spinner } from './spinner/Spinner.svelte';
export { default as FileDropZone } from './file-drop-zone/FileDropZone.svelte';
